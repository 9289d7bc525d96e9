#include "project/archive_header.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace tarnhold {
namespace {

constexpr std::size_t kNameField = 100;
constexpr std::size_t kPrefixField = 155;
constexpr std::uint64_t kLargestOctalSize = (std::uint64_t{1} << 33) - 1;

struct Field {
  std::size_t offset;
  std::size_t length;
};
constexpr Field kName{0, 100}, kMode{100, 8}, kUid{108, 8}, kGid{116, 8}, kSize{124, 12},
    kMtime{136, 12}, kChecksum{148, 8}, kTypeflag{156, 1}, kMagic{257, 6}, kVersion{263, 2},
    kPrefix{345, 155};

void put_bytes(ArchiveBlock& block, Field field, std::string_view bytes) {
  if (bytes.empty()) return;  // an empty view may have no data pointer
  std::memcpy(block.data() + field.offset, bytes.data(), std::min(bytes.size(), field.length));
}

// `field.length - 1` octal digits, padded with "0", then a NUL.
void put_octal(ArchiveBlock& block, Field field, std::uint64_t value) {
  std::size_t digits = field.length - 1;
  for (std::size_t i = digits; i-- > 0;) {
    block[field.offset + i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  block[field.offset + digits] = '\0';
}

void put_size(ArchiveBlock& block, std::uint64_t size) {
  if (size <= kLargestOctalSize) return put_octal(block, kSize, size);
  // Base-256: a marker byte, three zero bytes, the size as 64-bit big-endian.
  block[kSize.offset] = static_cast<char>(0x80);
  for (std::size_t i = 0; i < 8; ++i)
    block[kSize.offset + 4 + i] = static_cast<char>((size >> (8 * (7 - i))) & 0xFF);
}

void put_checksum(ArchiveBlock& block) {
  std::fill_n(block.begin() + kChecksum.offset, kChecksum.length, ' ');
  std::uint64_t sum = 0;
  for (char byte : block) sum += static_cast<unsigned char>(byte);
  put_octal(block, kChecksum, sum);
}

struct SplitPath {
  std::string_view prefix;
  std::string_view name;
};

// The longest ancestor of at most 155 bytes goes into prefix; nullopt when no
// "/" leaves a name of at most 100 bytes.
std::optional<SplitPath> split_path(std::string_view path) {
  if (path.size() <= kNameField) return SplitPath{{}, path};
  std::size_t slash = path.rfind('/', kPrefixField);
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view name = path.substr(slash + 1);
  if (name.size() > kNameField) return std::nullopt;
  return SplitPath{path.substr(0, slash), name};
}

ArchiveBlock ustar_header(const ArchiveEntryHeader& entry, SplitPath path) {
  ArchiveBlock block{};
  bool directory = entry.kind == ArchiveEntryKind::Directory;
  put_bytes(block, kName, path.name);
  put_octal(block, kMode, directory || entry.executable ? 0755 : 0644);
  put_size(block, directory ? 0 : entry.size);
  put_octal(block, kMtime, 0);
  put_bytes(block, kTypeflag, directory ? "5" : "0");
  put_bytes(block, kMagic, std::string_view("ustar\0", 6));
  put_bytes(block, kVersion, "00");
  put_bytes(block, kPrefix, path.prefix);
  put_checksum(block);
  return block;
}

void append_long_name(std::vector<ArchiveBlock>& blocks, std::string_view path) {
  ArchiveBlock header{};
  put_bytes(header, kName, "././@LongLink");
  put_octal(header, kMode, 0644);
  put_octal(header, kUid, 0);
  put_octal(header, kGid, 0);
  put_size(header, path.size() + 1);
  put_octal(header, kMtime, 0);
  put_bytes(header, kTypeflag, "L");
  put_bytes(header, kMagic, "ustar ");
  put_bytes(header, kVersion, std::string_view(" \0", 2));
  put_checksum(header);
  blocks.push_back(header);
  // The name and its NUL, padded with zero bytes to whole blocks.
  for (std::size_t offset = 0; offset <= path.size(); offset += kArchiveBlock) {
    ArchiveBlock data{};
    std::string_view part = path.substr(offset, kArchiveBlock);
    std::copy(part.begin(), part.end(), data.begin());
    blocks.push_back(data);
  }
}

}  // namespace

std::vector<ArchiveBlock> archive_header_blocks(const ArchiveEntryHeader& entry) {
  std::vector<ArchiveBlock> blocks;
  if (auto split = split_path(entry.path)) {
    blocks.push_back(ustar_header(entry, *split));
    return blocks;
  }
  append_long_name(blocks, entry.path);
  // Readers take the path from the long-name entry; the own header keeps its
  // first 100 bytes.
  blocks.push_back(ustar_header(entry, SplitPath{{}, entry.path.substr(0, kNameField)}));
  return blocks;
}

}  // namespace tarnhold
