#pragma once

#include <expected>
#include <string_view>

#include "manifest/manifest.hpp"
#include "yaml/error.hpp"

namespace tarnhold {

// Reads the one document of a manifest file strictly: records refuse keys
// they do not declare, required fields must be there, every value must fit
// its field. An empty text is the empty manifest.
std::expected<Manifest, YamlError> manifest_from_yaml(std::string_view text);

}  // namespace tarnhold
