#include "project/pack_source.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <algorithm>

#include "common/expected.hpp"
#include "project/archive.hpp"
#include "project/content_digest.hpp"
#include "project/ignore_rules.hpp"
#include "project/source_tree.hpp"

namespace tarnhold {
namespace {

// A failing stat, whatever its cause, counts as not being a regular file.
bool is_regular_file_following_links(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::expected<IgnoreRules, PackError> read_ignore_rules(const std::filesystem::path& dir) {
  std::filesystem::path file = dir / kIgnoreFileName;
  if (!is_regular_file_following_links(file)) return IgnoreRules{};
  return IgnoreRules::read_file(file);
}

// The root check, the ignore file and the walk: every check that packing
// makes on the tree, in its order.
std::expected<std::vector<SourceEntry>, PackError> checked_walk(const std::filesystem::path& dir,
                                                                const WalkOptions& options) {
  if (!is_regular_file_following_links(dir / kSourceRootFile))
    return std::unexpected(
        PackError::invalid(dir, fmt::format("a source needs {} at its root", kSourceRootFile)));
  TRY_ASSIGN(const IgnoreRules rules, read_ignore_rules(dir));
  return walk_source_tree(dir, rules, options);
}

void add_listing_lines(SourceListing& listing, const SourceEntry& entry) {
  if (entry.directory) return add_directory_lines(listing, entry.path);
  if (std::size_t slash = entry.path.rfind('/'); slash != std::string::npos)
    add_directory_lines(listing, std::string_view(entry.path).substr(0, slash));
  add_file_line(listing, entry.path, entry.executable, entry.contents_digest);
}

// An upper bound of the uncompressed archive's length.
std::size_t archive_length_bound(const std::vector<SourceEntry>& entries) {
  std::size_t length = 2 * kArchiveBlock;
  for (const SourceEntry& entry : entries) {
    // Header, a possible long-name entry of up to two blocks, padded data.
    length += 4 * kArchiveBlock + entry.contents.size();
  }
  return length;
}

// Appends every entry, in sorted order, to the listing and the archive; each
// file's bytes are released as soon as the compressor has taken them.
std::expected<void, IoError> add_entries(std::vector<SourceEntry>& entries, SourceListing& listing,
                                         ArchiveWriter& archive) {
  for (SourceEntry& entry : entries) {
    add_listing_lines(listing, entry);
    TRY(entry.directory ? archive.append_directory(entry.path)
                        : archive.append_file(entry.path, entry.contents, entry.executable));
    std::string().swap(entry.contents);
  }
  return {};
}

}  // namespace

std::expected<PackedSource, PackError> pack_source(const std::filesystem::path& dir) {
  TRY_ASSIGN(auto entries, checked_walk(dir, {}));
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.path < b.path; });

  auto compressor = ArchiveCompressor::create(archive_length_bound(entries));
  if (!compressor) return std::unexpected(PackError::io(dir, compressor.error()));
  ArchiveWriter archive(**compressor);
  SourceListing listing;
  auto added = add_entries(entries, listing, archive);
  if (added) added = archive.end();
  if (!added) return std::unexpected(PackError::io(dir, added.error()));
  std::string digest = content_digest(listing);
  auto compressed = (*compressor)->finish();
  if (!compressed) return std::unexpected(PackError::io(dir, compressed.error()));
  return PackedSource{std::move(compressed->bytes), std::move(compressed->digest),
                      std::move(digest)};
}

std::expected<std::string, PackError> source_content_digest(const std::filesystem::path& dir) {
  TRY_ASSIGN(const auto entries, checked_walk(dir, {.keep_contents = false, .after_listing = {}}));
  // The listing orders itself: no sort, no archive.
  SourceListing listing;
  for (const SourceEntry& entry : entries) add_listing_lines(listing, entry);
  return content_digest(listing);
}

}  // namespace tarnhold
