#pragma once

#include <expected>
#include <string_view>

#include "common/io_error.hpp"

namespace tarnhold {

// Messages go straight to the descriptor, unbuffered, so nothing printed is
// lost when the process ends with _exit (the second interrupt).
std::expected<void, IoError> write_all(int fd, std::string_view text);

inline std::expected<void, IoError> print_out(std::string_view text) {
  return write_all(1, text);
}
inline std::expected<void, IoError> print_err(std::string_view text) {
  return write_all(2, text);
}

}  // namespace tarnhold
