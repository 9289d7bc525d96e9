/*
 * Stops the process on a broken property; failed writes are ignored, so the abort still comes.
 */
#include "fuzz/support/fuzz_check.hpp"

#include <cstdlib>

#include "common/io.hpp"

namespace tarnhold {

void fuzz_failure(std::string_view what) {
  (void)print_err("fuzz check failed: ");
  (void)print_err(what);
  (void)print_err("\n");
  std::abort();
}

}  // namespace tarnhold
