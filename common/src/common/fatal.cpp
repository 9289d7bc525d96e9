/*
 * Reports by hand-flushed stdio and leaves through _Exit, which runs no destructors or atexit
 * handlers.
 */
#include "common/fatal.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace tarnhold {

void fatal_internal_error(std::string_view what) {
  std::fflush(stdout);
  fmt::print(stderr, "tarnhold: internal error: {}\n", what);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace tarnhold
