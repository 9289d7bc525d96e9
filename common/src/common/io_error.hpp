#pragma once

#include <string>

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

}  // namespace tarnhold
