#pragma once

#include <expected>

#include "json/error.hpp"
#include "json/value.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

// Reads a manifest from a JSON value (an API answer's member), taking it
// over. Every record refuses keys it does not declare and takes an object
// keyed by field or an array of fields in declaration order. Errors carry no
// position.
std::expected<Manifest, json::Error> manifest_from_value(json::Value value);

}  // namespace tarnhold
