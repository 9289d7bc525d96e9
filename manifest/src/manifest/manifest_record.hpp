#pragma once

#include "json/record.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

// The JSON reading of a manifest: every record in object or array form,
// undeclared keys refused, for a Value, buffered Content or JSON text. A
// record that holds a manifest declares its field with this reader.
const json::Record<Manifest>& manifest_record();

}  // namespace tarnhold
