#pragma once

#include <cstdint>
#include <expected>

#include "json/error.hpp"
#include "json/record.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

// The JSON reading of a manifest: every record in object or array form,
// undeclared keys refused, for a Value, buffered Content or JSON text. A
// record that holds a manifest declares its field with this reader.
const json::Record<Manifest>& manifest_record();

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

// Reads a manifest from a JSON value (an API answer's member), taking it
// over. Every record refuses keys it does not declare and takes an object
// keyed by field or an array of fields in declaration order. Errors carry no
// position.
std::expected<Manifest, json::Error> manifest_from_value(json::Value value);

}  // namespace tarnhold
