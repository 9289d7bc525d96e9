#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnhold {

// An I/O failure: from the operating system (an errno) or with a message of
// its own (zstd's error names, for one).
struct IoError {
  int os_code = 0;
  std::string message;

  static IoError from_errno(int code) { return IoError{code, {}}; }
  static IoError other(std::string message) { return IoError{0, std::move(message)}; }

  // "No such file or directory (os error 2)", or the own message.
  std::string text() const;
};

// The whole file as UTF-8 text; text that is not valid UTF-8 is an error.
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path);

// One line of standard input, up to and including its line feed, or to the end
// of input; text that is not valid UTF-8 is an error.
std::expected<std::string, IoError> read_stdin_line();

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
