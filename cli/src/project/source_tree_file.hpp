#pragma once

#include <expected>
#include <string>

#include "common/io_error.hpp"

namespace tarnhold {

struct FileContents {
  std::string bytes;
  bool executable = false;  // any of the execute bits 0o111
};

// Reads a file whole, into a buffer sized from its length. With `follow_links`
// false a symbolic link in the last segment is refused instead of followed.
std::expected<FileContents, IoError> read_whole_file(const std::string& path, bool follow_links);

}  // namespace tarnhold
