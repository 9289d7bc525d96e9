#pragma once

#include <expected>
#include <string_view>

#include "client/app_error.hpp"

namespace tarnhold {

// Whether an answer to the unlock prompt confirms: "yes", "y" or "Y" once
// Unicode white space is trimmed from both ends.
bool answer_confirms(std::string_view line);

// Asks on standard output and reads one line of standard input.
std::expected<bool, AppError> confirm_release();

}  // namespace tarnhold
