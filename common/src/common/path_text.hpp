#pragma once

#include <filesystem>
#include <string>

#include "common/utf8.hpp"

namespace tarnhold {

// A path as messages show it: as given, invalid UTF-8 replaced by U+FFFD.
inline std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace tarnhold
