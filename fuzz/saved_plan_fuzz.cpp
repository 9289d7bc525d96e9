// The saved plan file's reader; what it accepts must be written and read back
// the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/manifest_round_trips.hpp"
#include "fuzz/support/plans_equal.hpp"
#include "main/saved_plan.hpp"

// Reads a saved plan, writes it, reads that text again and compares manifest, plan and text
// between the two rounds. Input the reader refuses ends the run without a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  auto saved = read_saved_plan(fuzz_text(data, size));
  if (!saved) return 0;
  std::string written = saved_plan_json(*saved);
  auto again = read_saved_plan(written);
  if (!again) fuzz_failure("the written saved plan does not read back: " + again.error().text());
  fuzz_require(again->manifest == saved->manifest, "the saved plan's manifest changes");
  fuzz_require(plans_equal(again->plan, saved->plan), "the saved plan's plan changes");
  // Compared with the first written text rather than the fuzz input, whose layout may differ from
  // the writer's.
  fuzz_require(saved_plan_json(*again) == written, "the saved plan's text changes");
  check_manifest_round_trips(saved->manifest);
  return 0;
}
