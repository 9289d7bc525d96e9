/*
 * Builds the position and name fragments that manifest error messages are put together from; the
 * event stream header is needed because the error header only declares YamlMark.
 */
#include "project/yaml_error.hpp"

#include <fmt/format.h>

#include "project/yaml_event_stream.hpp"

namespace tarnhold {

void append_position(std::string& out, const YamlMark& mark) {
  if (mark.line == 0 && mark.column == 0) return;
  fmt::format_to(std::back_inserter(out), " at line {} column {}", mark.line + 1, mark.column + 1);
}

std::string name_list(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    fmt::format_to(std::back_inserter(out), "`{}`", names[i]);
  }
  return out;
}

}  // namespace tarnhold
