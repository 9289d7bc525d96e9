#pragma once

#include <cstddef>
#include <expected>

#include "json/value.hpp"
#include "yaml/error.hpp"
#include "yaml/node_reader.hpp"

namespace tarnhold {

// Any node as a generic JSON value (a policy document): mappings become
// objects, sequences arrays, scalars what the core schema makes of them.
std::expected<json::Value, YamlError> read_json_value(YamlNodeReader& reader, std::size_t raw);

}  // namespace tarnhold
