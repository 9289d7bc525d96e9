#pragma once

#include <expected>

#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

// Reads the manifest value standing next in `reader`, member by member in
// document order; a key given twice in a record or the manifest is refused.
// On success the reader stands right after the manifest's closing bracket;
// what follows is the caller's. Every error carries its position.
std::expected<Manifest, json::Error> manifest_from_json_text(json::TextReader& reader);

}  // namespace tarnhold
