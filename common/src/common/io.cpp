/*
 * Reads and writes whole texts through POSIX descriptors and returns failures as IoError values.
 * The loops retry a call that a signal interrupted, and both readers refuse text that is not valid
 * UTF-8.
 */
#include "common/io.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_descriptor.hpp"
#include "common/utf8.hpp"

namespace tarnhold {
namespace {

const char kNotUtf8[] = "stream did not contain valid UTF-8";

}  // namespace

std::string IoError::text() const {
  if (os_code == 0) return message;
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be the buffer.
  const char* description = strerror_r(os_code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", description, os_code);
}

std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(IoError::from_errno(errno));
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Checked on the whole text, since a character may be split between two reads.
  if (!is_valid_utf8(text)) return std::unexpected(IoError::other(kNotUtf8));
  return text;
}

std::expected<std::string, IoError> read_stdin_line() {
  std::string line;
  char c = 0;
  for (;;) {
    // One byte at a time, so nothing past the line feed is taken from standard input and a later
    // read finds it there.
    ssize_t n = ::read(0, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (n == 0) break;
    line.push_back(c);
    if (c == '\n') break;
  }
  if (!is_valid_utf8(line)) return std::unexpected(IoError::other(kNotUtf8));
  // The line feed stays in: a blank line gives "\n", while an empty string means the input has
  // ended.
  return line;
}

std::expected<void, IoError> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    // A write may take only a part: of 10 bytes with 4 written, the next turn sends the other 6.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace tarnhold
