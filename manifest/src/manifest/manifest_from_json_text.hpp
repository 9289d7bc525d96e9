#pragma once

#include <cstdint>
#include <expected>

#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

// Objects and arrays a manifest may nest, its own outermost one counting:
// the YAML loader's limit, so that every manifest loaded is read back from
// JSON text too, wherever in a document the manifest stands.
inline constexpr std::uint8_t kManifestNestingLevels = 128;

// Reads the manifest value standing next in `reader`, member by member in
// document order; a key given twice in a record or the manifest is refused.
// The manifest has kManifestNestingLevels of its own, not what is left of the
// document's allowance. On success the reader stands right after the
// manifest's closing bracket; what follows is the caller's. Every error
// carries its position.
std::expected<Manifest, json::Error> manifest_from_json_text(json::TextReader& reader);

}  // namespace tarnhold
