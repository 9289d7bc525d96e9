#pragma once

#include <expected>
#include <string>
#include <vector>

#include "common/io.hpp"

namespace tarnhold {

enum class SourceEntryType { Unknown, Directory, Regular, Other };

struct DirectoryEntry {
  std::string name;
  SourceEntryType type;  // as the listing reports it; Unknown when it reports none
};

// Every entry of the directory but "." and "..", in the order the file system
// lists them; the directory is closed again before this returns.
std::expected<std::vector<DirectoryEntry>, IoError> list_directory(const std::string& path);

// The type of the entry itself, a symbolic link not being followed.
std::expected<SourceEntryType, IoError> entry_type_without_following(const std::string& path);

// `parent` joined with one more segment, the way paths join.
std::string join_path(std::string_view parent, std::string_view name);

}  // namespace tarnhold
