// The platform's answers: the first byte picks the record, the rest is the
// JSON body. Decoded exports must survive the manifest writers, and a
// current apply must describe itself whatever its times.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "client/api_records.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/manifest_round_trips.hpp"
#include "json/text_reader.hpp"
#include "plan/plan_text.hpp"

namespace tarnhold {
namespace {

void decode_current_apply(json::Value value) {
  auto current = decode_current(std::move(value), "the current apply");
  if (!current) return;
  for (std::int64_t now :
       {std::int64_t{0}, current->started_at, current->expires_at,
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()})
    (void)describe_current_apply(*current, now);
}

void decode_export_answer(json::Value value) {
  auto exported = decode_export(std::move(value), "the export");
  if (exported) check_manifest_round_trips(exported->manifest);
}

void decode_started_answer(json::Value value) {
  auto started = decode_started(std::move(value), "the apply");
  if (started) (void)render_plan(started->plan);
}

}  // namespace
}  // namespace tarnhold

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  if (size == 0) return 0;
  auto value = json::parse(fuzz_text(data + 1, size - 1));
  if (!value) return 0;
  switch (data[0] % 4) {
    case 0:
      decode_export_answer(std::move(*value));
      break;
    case 1:
      decode_current_apply(std::move(*value));
      break;
    case 2:
      decode_started_answer(std::move(*value));
      break;
    default:
      (void)decode_ticket(std::move(*value), "an upload ticket");
      break;
  }
  return 0;
}
