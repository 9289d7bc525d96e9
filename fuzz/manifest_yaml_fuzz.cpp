// The manifest file's reader on any text; whatever it accepts must survive
// every writer and reader of manifests unchanged.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/manifest_round_trips.hpp"
#include "project/manifest_yaml_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto manifest = tarnhold::manifest_from_yaml(tarnhold::fuzz_text(data, size));
  if (manifest) tarnhold::check_manifest_round_trips(*manifest);
  return 0;
}
