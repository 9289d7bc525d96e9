#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "common/io_error.hpp"

namespace tarnhold {

// The whole file as UTF-8 text; text that is not valid UTF-8 is an error.
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path);

// One line of standard input, up to and including its line feed, or to the end
// of input; text that is not valid UTF-8 is an error.
std::expected<std::string, IoError> read_stdin_line();

}  // namespace tarnhold
