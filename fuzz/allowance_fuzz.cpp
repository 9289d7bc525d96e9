// `--allow` values: what parses must display as typed and pass the check
// against a step that needs exactly it; messages must be UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/debug_quote.hpp"
#include "common/utf8.hpp"
#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "plan/allowance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  std::string_view text = fuzz_text(data, size);
  fuzz_require(is_valid_utf8(debug_quote(text)), "debug quoting gives text that is not UTF-8");
  auto allowance = parse_allowance(text);
  if (!allowance) {
    fuzz_require(is_valid_utf8(allowance.error()), "an allowance message is not UTF-8");
    return 0;
  }
  fuzz_require(display_allowance(*allowance) == text, "an allowance displays otherwise than typed");
  Step step{allowance->resource, "s", {allowance->effect}, CallAction{}};
  std::vector<Step> steps{step};
  fuzz_require(check_allowances(steps, Allowances{*allowance}).has_value(),
               "an allowance fails the check against the step that needs it");
  auto refused = check_allowances(steps, {});
  fuzz_require(!refused, "a missing allowance passes the check");
  // The command line admits only UTF-8 values; the check writes them as given.
  fuzz_require(!is_valid_utf8(text) || is_valid_utf8(refused.error()),
               "the check's message on a UTF-8 value is not UTF-8");
  return 0;
}
