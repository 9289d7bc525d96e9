#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "client/app_error.hpp"

namespace tarnhold {

// What the platform knows a source by.
struct PackedSource {
  std::string archive;         // zstd-compressed ustar archive (bytes)
  std::string archive_digest;  // SHA-256 of `archive`, lowercase hex
  std::string content_digest;  // SHA-256 of the sorted listing, lowercase hex
};

inline constexpr std::string_view kSourceRootFile = "flake.nix";
inline constexpr std::string_view kIgnoreFileName = ".tarnholdignore";

// Packs the tree under `dir` (used as given). Deterministic: the same
// relative paths, contents and executable bits give the same result wherever
// the tree lies, in whatever order the directories list, whatever the times.
std::expected<PackedSource, PackError> pack_source(const std::filesystem::path& dir);

// The `content_digest` that `pack_source` gives for `dir`, after the same
// checks with the same errors, but with no archive built: files are only
// hashed, never held whole.
std::expected<std::string, PackError> source_content_digest(const std::filesystem::path& dir);

}  // namespace tarnhold
