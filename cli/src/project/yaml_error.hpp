#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnhold {

struct YamlMark;

// Why a YAML text did not read as a manifest; the text is finished where the
// error is met (path, message, position), so it is shown as it is.
struct YamlError {
  std::string text;

  friend bool operator==(const YamlError&, const YamlError&) = default;
};

// " at line {} column {}" counted from 1, or nothing at the very start of the
// text (line 1, column 1).
void append_position(std::string& out, const YamlMark& mark);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);

}  // namespace tarnhold
