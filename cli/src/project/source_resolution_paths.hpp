#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "client/app_error.hpp"

namespace tarnhold {

// A source text names an uploaded source when it is exactly 64 lowercase hex
// digits; anything else, upper-case hex included, is a directory path.
bool is_source_digest(std::string_view text);

// Where a source text points: taken relative to the directory of the manifest
// file as given ("tarnhold.yaml" gives plain "src"); an absolute text stands
// alone.
std::filesystem::path joined_source_path(const std::filesystem::path& manifest_path,
                                         std::string_view source);

// The absolute path with every link, "." and ".." resolved, or the Context
// error "{path}: {I/O error}".
std::expected<std::filesystem::path, AppError> canonical_source_path(
    const std::filesystem::path& path);

}  // namespace tarnhold
