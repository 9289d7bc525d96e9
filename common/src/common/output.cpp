/*
 * Sends a whole text to a descriptor, calling write again after EINTR and after a partial write
 * until nothing is left.
 */
#include "common/output.hpp"

#include <unistd.h>

#include <cerrno>

namespace tarnhold {

std::expected<void, IoError> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace tarnhold
