#pragma once

#include <expected>
#include <string_view>

#include "json/error.hpp"
#include "json/value.hpp"

namespace json {

// A whole JSON text as one value, followed by whitespace only. Objects keep
// the later of repeated keys; the nesting allowance is 128 levels. Strings
// must be valid UTF-8.
std::expected<Value, Error> parse(std::string_view text);

}  // namespace json
