#pragma once

#include <expected>
#include <filesystem>

#include "client/app_error.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

// Reads the manifest file whole and reads its YAML; any failure is a Context
// error: the path as text, ": ", then the I/O or YAML error.
std::expected<Manifest, AppError> load_manifest(const std::filesystem::path& path);

}  // namespace tarnhold
