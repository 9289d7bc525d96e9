#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>

#include "common/io.hpp"

namespace tarnhold {

enum class TargetKind { absent, regular, other };

// The file a write to a path lands on, once symbolic links are followed.
struct WriteTarget {
  std::filesystem::path path;
  TargetKind kind;
  mode_t permissions;  // of a regular file
};

std::expected<WriteTarget, IoError> resolve_write_target(const std::filesystem::path& path);

}  // namespace tarnhold
