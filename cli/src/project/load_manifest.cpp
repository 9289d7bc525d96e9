/*
 * Reads a manifest file as text and turns it into a Manifest, putting the path in front of
 * whichever step's error comes first.
 */
#include "project/load_manifest.hpp"

#include <fmt/format.h>

#include <string>

#include "common/io.hpp"
#include "common/path_text.hpp"
#include "project/manifest_yaml_read.hpp"

namespace tarnhold {
namespace {

// Gives I/O and YAML failures the same "path: error" form, with the path passed through path_text
// first.
AppError context_error(const std::filesystem::path& path, std::string_view error) {
  return AppError::context(fmt::format("{}: {}", path_text(path), error));
}

}  // namespace

std::expected<Manifest, AppError> load_manifest(const std::filesystem::path& path) {
  std::expected<std::string, IoError> text = read_text_file(path);
  if (!text) return std::unexpected(context_error(path, text.error().text()));
  std::expected<Manifest, YamlError> manifest = manifest_from_yaml(*text);
  if (!manifest) return std::unexpected(context_error(path, manifest.error().text));
  return std::move(*manifest);
}

}  // namespace tarnhold
