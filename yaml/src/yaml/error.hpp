#pragma once

#include <string>

#include "json/error.hpp"

namespace tarnhold {

// Why a YAML text did not read as a manifest; the text is finished where the
// error is met (path, message, position), so it is shown as it is.
struct YamlError {
  std::string text;

  friend bool operator==(const YamlError&, const YamlError&) = default;
};

using json::name_list;

}  // namespace tarnhold
