#include "common/io_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace tarnhold {

std::string IoError::text() const {
  if (os_code == 0) return message;
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be the buffer.
  const char* description = strerror_r(os_code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", description, os_code);
}

}  // namespace tarnhold
