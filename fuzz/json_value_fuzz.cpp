// The generic JSON reader: every value it gives must come back equal from its
// compact and pretty texts, and the compact text must be stable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/identical_values.hpp"
#include "json/text_reader.hpp"
#include "json/write.hpp"

namespace tarnhold {
namespace {

void check_reads_back(const json::Value& value, const std::string& text, std::string_view form) {
  auto again = json::parse(text);
  if (!again) fuzz_failure(std::string(form) + " text does not parse: " + again.error().text());
  fuzz_require(json::identical(*again, value), std::string(form) + " text parses as another value");
}

}  // namespace
}  // namespace tarnhold

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  auto value = json::parse(fuzz_text(data, size));
  if (!value) return 0;
  std::string compact = json::to_compact_text(*value);
  check_reads_back(*value, compact, "the compact");
  check_reads_back(*value, json::to_pretty_text(*value), "the pretty");
  fuzz_require(json::to_compact_text(*json::parse(compact)) == compact,
               "the compact text changes when written again");
  return 0;
}
