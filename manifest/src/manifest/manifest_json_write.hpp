#pragma once

#include <string>

#include "json/value.hpp"
#include "json/write.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

// Writes the manifest as the value the pretty writer expects next (the saved
// plan's "manifest" member): sections and record members in declaration
// order, members at their defaults left out. Writing to memory cannot fail.
void write_manifest_json(const Manifest& manifest, json::PrettyWriter& writer);

// The manifest as a request body sends it: compact, the keys of every object
// in byte order, the same text as json::to_compact_text(manifest_to_value(m))
// without building the value first.
void write_manifest_body(const Manifest& manifest, json::CompactWriter& writer);
std::string manifest_body_text(const Manifest& manifest);

// The manifest as a JSON value (a request body): sections that hold a
// resource, records without their default members; objects order by key.
json::Value manifest_to_value(const Manifest& manifest);

}  // namespace tarnhold
