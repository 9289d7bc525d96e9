#pragma once

#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "client/app_error.hpp"
#include "common/io.hpp"
#include "common/path_text.hpp"

namespace tarnhold {

// An I/O error met on a file named on the command line.
inline AppError io_error_context(const std::filesystem::path& path, const IoError& error) {
  return AppError::context(fmt::format("{}: {}", path_text(path), error.text()));
}

// A JSON reading error met in a file named on the command line (the saved plan).
inline AppError json_error_context(const std::filesystem::path& path, std::string_view error_text) {
  return AppError::context(fmt::format("{}: {}", path_text(path), error_text));
}

inline AppError flush_error_to_text(const IoError& error) {
  return AppError::message(error.text());
}
inline AppError read_error_to_text(const IoError& error) {
  return AppError::message(error.text());
}

}  // namespace tarnhold
