#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "yaml/scalar_style.hpp"

namespace tarnhold {

// Appends a scalar in its style. `indent` is the scalar's own indentation
// (two columns past the collection that holds it), used by the lines of a
// literal block and after line breaks inside single quotes.
void append_yaml_scalar(std::string& out, std::string_view text, YamlWrittenStyle style,
                        std::size_t indent);

// Whether the text written so far ends with a line break, so that the next
// line begins without one being added.
bool ends_with_yaml_line_break(std::string_view out);

}  // namespace tarnhold
