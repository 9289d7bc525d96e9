#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "yaml/event_stream.hpp"
#include "yaml/scalar.hpp"

namespace tarnhold {

// How "invalid type: {}, expected {}" and "invalid value: {}, expected {}"
// name what they found: a scalar by what it reads as in a policy document
// ("integer `12`", "string \"12\""), a collection as "map" or "sequence".
// A node under a local tag is an "enum" unless `ignore_tag`.
std::string describe_yaml_node(YamlDocument& document, std::size_t node, bool ignore_tag = false);

// "integer `{}`", or with " as u128" (" as i128" when negative) past 64 bits.
std::string describe_yaml_integer(const YamlInteger& integer);
// "floating point `{}`" in positional notation, ".0" added to whole values.
std::string describe_yaml_float(double value);
std::string describe_yaml_string(std::string_view text);

}  // namespace tarnhold
