#include "project/source_resolution_paths.hpp"

#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "common/io.hpp"
#include "common/path_text.hpp"

namespace tarnhold {
namespace {

constexpr std::size_t kDigestLength = 64;

struct FreeResolved {
  void operator()(char* resolved) const { ::free(resolved); }
};

// The manifest's folder: empty for a bare file name, "." when the path has
// nothing but a root (or nothing at all) to take a folder from.
std::filesystem::path manifest_directory(const std::filesystem::path& manifest_path) {
  if (!manifest_path.has_relative_path()) return ".";
  return manifest_path.parent_path();
}

}  // namespace

bool is_source_digest(std::string_view text) {
  return text.size() == kDigestLength && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::filesystem::path joined_source_path(const std::filesystem::path& manifest_path,
                                         std::string_view source) {
  return manifest_directory(manifest_path) / std::filesystem::path(source);
}

std::expected<std::filesystem::path, AppError> canonical_source_path(
    const std::filesystem::path& path) {
  std::unique_ptr<char, FreeResolved> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) {
    const IoError error = IoError::from_errno(errno);
    return std::unexpected(AppError::context(fmt::format("{}: {}", path_text(path), error.text())));
  }
  return std::filesystem::path(resolved.get());
}

}  // namespace tarnhold
