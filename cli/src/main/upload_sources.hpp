#pragma once

#include <expected>
#include <filesystem>

#include "client/api_client.hpp"
#include "client/app_error.hpp"
#include "client/platform_requests.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

// Loads the manifest file, packs its local sources, asks the platform once
// for a plan to learn which digests it lacks and uploads exactly those, one
// at a time. Gives the manifest that names every source by digest. The
// "uploaded source" lines go to standard error only once every upload has
// succeeded; the first failure ends it with nothing written.
struct UploadedManifest {
  Manifest manifest;
  ManifestBody body;  // the manifest's, as sent with the plan request
};
std::expected<UploadedManifest, AppError> upload_missing_sources(
    ApiClient& client, const std::filesystem::path& manifest_path);

}  // namespace tarnhold
