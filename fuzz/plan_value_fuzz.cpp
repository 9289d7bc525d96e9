// A plan answer: the JSON body read as a value, then as a plan, with the
// reader that goes straight from the text as the second opinion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/expected.hpp"
#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/plans_equal.hpp"
#include "json/text_reader.hpp"
#include "main/saved_plan.hpp"
#include "plan/plan_reader.hpp"
#include "plan/plan_text.hpp"

namespace tarnhold {
namespace {

std::expected<Plan, json::Error> plan_from_text(std::string_view text) {
  json::TextReader reader(text);
  auto plan = plan_from_json_text(reader);
  if (!plan) return plan;
  TRY(reader.finish());
  return plan;
}

void check_plan(const Plan& plan) {
  (void)render_plan(plan);
  Saved saved{{}, plan};
  auto again = read_saved_plan(saved_plan_json(saved));
  if (!again)
    fuzz_failure("the plan does not come back from a saved plan: " + again.error().text());
  fuzz_require(plans_equal(again->plan, plan), "the plan changes through a saved plan");
}

}  // namespace
}  // namespace tarnhold

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  std::string_view text = fuzz_text(data, size);
  auto value = json::parse(text);
  if (!value) return 0;
  auto plan = plan_from_value(*value);
  if (!plan) return 0;
  check_plan(*plan);
  // Repeated keys and deep values the plan skips may part the two readers;
  // where both accept, they must agree.
  if (auto direct = plan_from_text(text))
    fuzz_require(plans_equal(*direct, *plan), "the text and value readers give different plans");
  return 0;
}
