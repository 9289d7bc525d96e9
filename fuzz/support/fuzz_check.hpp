#pragma once

#include <string_view>

namespace tarnhold {

// A property a fuzz target found broken: the message goes to standard error
// and the process aborts, which libFuzzer records as a crash with its input.
[[noreturn]] void fuzz_failure(std::string_view what);

inline void fuzz_require(bool holds, std::string_view what) {
  if (!holds) fuzz_failure(what);
}

}  // namespace tarnhold
