// The manifest's JSON text reader, as the saved plan file uses it.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/manifest_round_trips.hpp"
#include "json/text_reader.hpp"
#include "manifest/manifest_json_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  json::TextReader reader(tarnhold::fuzz_text(data, size));
  auto manifest = tarnhold::manifest_from_json_text(reader);
  if (manifest) tarnhold::check_manifest_round_trips(*manifest);
  return 0;
}
