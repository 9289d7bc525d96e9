#pragma once

#include <span>
#include <string>
#include <string_view>

#include "json/error.hpp"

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

using json::name_list;

}  // namespace tarnhold
