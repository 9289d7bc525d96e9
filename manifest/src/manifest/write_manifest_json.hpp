#pragma once

#include "json/write.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

// Writes the manifest as the value the pretty writer expects next (the saved
// plan's "manifest" member): sections and record members in declaration
// order, members at their defaults left out. Writing to memory cannot fail.
void write_manifest_json(const Manifest& manifest, json::PrettyWriter& writer);

}  // namespace tarnhold
