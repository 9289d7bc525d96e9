#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "client/app_error.hpp"
#include "manifest/manifest.hpp"
#include "yaml/error.hpp"

namespace tarnhold {

// Reads the one document of a manifest file strictly: records refuse keys
// they do not declare, required fields must be there, every value must fit
// its field. An empty text is the empty manifest.
std::expected<Manifest, YamlError> manifest_from_yaml(std::string_view text);

// Reads the manifest file whole and reads its YAML; any failure is a Context
// error: the path as text, ": ", then the I/O or YAML error.
std::expected<Manifest, AppError> load_manifest(const std::filesystem::path& path);

}  // namespace tarnhold
