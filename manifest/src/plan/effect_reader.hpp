#pragma once

#include <expected>
#include <vector>

#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "plan/effect.hpp"

namespace tarnhold {

// The `effects` list, order and repeats kept. Each effect is its name as a
// string, or an object of one member whose key is the name and whose value
// is null.
std::expected<std::vector<Effect>, json::Error> effects_from_value(json::Value value);
std::expected<std::vector<Effect>, json::Error> effects_from_json_text(json::TextReader& reader);

}  // namespace tarnhold
