/*
 * Appends an error's place in one-based numbers, or nothing for the mark 0, 0, which counts as no
 * place.
 */
#include "yaml/error.hpp"

#include <fmt/format.h>

#include "yaml/event_stream.hpp"

namespace tarnhold {

void append_position(std::string& out, const YamlMark& mark) {
  if (mark.line == 0 && mark.column == 0) return;
  fmt::format_to(std::back_inserter(out), " at line {} column {}", mark.line + 1, mark.column + 1);
}

}  // namespace tarnhold
