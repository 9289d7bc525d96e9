#pragma once

#include <string_view>

namespace tarnhold {

// A state the code treats as impossible: reported on standard error, and the
// process ends with status 101 without unwinding.
[[noreturn]] void fatal_internal_error(std::string_view what);

}  // namespace tarnhold
