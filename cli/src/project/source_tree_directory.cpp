/*
 * Wraps the POSIX directory calls for walking a source tree: listing a directory with the types
 * the listing offers, asking for one entry's type, and joining path segments. Failures come back
 * as an IoError built from errno. A listing may leave a type Unknown, and the lstat query can then
 * settle it.
 */
#include "project/source_tree_directory.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace tarnhold {
namespace {

struct CloseDirectory {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, CloseDirectory>;

SourceEntryType type_from_listing(unsigned char type) {
  switch (type) {
    case DT_UNKNOWN:
      return SourceEntryType::Unknown;
    case DT_DIR:
      return SourceEntryType::Directory;
    case DT_REG:
      return SourceEntryType::Regular;
    // Symbolic links land here too, matching the lstat query below, which also reports a link as
    // Other.
    default:
      return SourceEntryType::Other;
  }
}

}  // namespace

std::expected<std::vector<DirectoryEntry>, IoError> list_directory(const std::string& path) {
  DirectoryHandle directory(::opendir(path.c_str()));
  if (!directory) return std::unexpected(IoError::from_errno(errno));
  std::vector<DirectoryEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure. Only errno tells them apart, so it must
    // be zero before each call.
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(IoError::from_errno(errno));
      return entries;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The name is copied because the next readdir may overwrite the entry.
    entries.push_back({std::string(name), type_from_listing(entry->d_type)});
  }
}

std::expected<SourceEntryType, IoError> entry_type_without_following(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(IoError::from_errno(errno));
  if (S_ISDIR(info.st_mode)) return SourceEntryType::Directory;
  if (S_ISREG(info.st_mode)) return SourceEntryType::Regular;
  return SourceEntryType::Other;
}

std::string join_path(std::string_view parent, std::string_view name) {
  std::string joined;
  joined.reserve(parent.size() + 1 + name.size());
  joined += parent;
  if (!parent.empty() && !parent.ends_with('/')) joined += '/';
  joined += name;
  return joined;
}

}  // namespace tarnhold
