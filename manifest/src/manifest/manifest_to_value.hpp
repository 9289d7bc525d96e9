#pragma once

#include "json/value.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

// The manifest as a JSON value (a request body): sections that hold a
// resource, records without their default members; objects order by key.
json::Value manifest_to_value(const Manifest& manifest);

}  // namespace tarnhold
