#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnhold {

inline constexpr std::size_t kArchiveBlock = 512;
using ArchiveBlock = std::array<char, kArchiveBlock>;

enum class ArchiveEntryKind { File, Directory };

struct ArchiveEntryHeader {
  std::string_view path;  // relative, "/"-separated, no trailing "/"
  ArchiveEntryKind kind = ArchiveEntryKind::File;
  std::uint64_t size = 0;  // 0 for a directory
  bool executable = false;
};

// The header blocks that precede an entry's data: its ustar header, preceded
// by a GNU long-name entry (header and name blocks) when the path fits neither
// the name field nor a prefix split.
std::vector<ArchiveBlock> archive_header_blocks(const ArchiveEntryHeader& entry);

}  // namespace tarnhold
