/*
 * Flattens a source directory into a list of entries, stopping at the first failure. A loop takes
 * a directory off a stack, lists it and passes each name to a visitor, which skips it, fails, or
 * records it and, for a directory, pushes it back on the stack. Files are read whole or hashed
 * through a buffer, depending on the options. One hash context serves every file in turn, so each
 * must be finished before the next begins.
 */
#include "project/source_tree_walk.hpp"

#include <memory>

#include "common/utf8.hpp"
#include "project/content_digest.hpp"
#include "project/source_tree_directory.hpp"
#include "project/source_tree_file.hpp"
#include "project/source_tree_path_rules.hpp"

namespace tarnhold {
namespace {

// Large enough that reading costs little beside hashing, small enough to stay
// in the processor's caches.
constexpr std::size_t kDigestBufferSize = 128 * 1024;

struct PendingDirectory {
  std::string full_path;
  std::string prefix;  // "" for the source directory, else its relative path and "/"
};

// A file that is no longer regular when opened gets the same message as an entry listed with an
// unsupported type.
PackError read_failure(const std::string& full_path, FileReadError error) {
  if (error.not_regular)
    return PackError::invalid(full_path, std::string(kOnlyFilesAndDirectories));
  return PackError::io(full_path, std::move(error.io));
}

class SourceTreeWalk {
 public:
  SourceTreeWalk(const IgnoreRules& rules, const WalkOptions& options)
      : rules_(rules), options_(options) {}

  std::expected<std::vector<SourceEntry>, PackError> run(const std::filesystem::path& dir) {
    pending_.push_back({dir.native(), ""});
    while (!pending_.empty()) {
      // Moved out rather than referenced, because visiting entries pushes onto this vector and may
      // reallocate it.
      PendingDirectory directory = std::move(pending_.back());
      pending_.pop_back();
      auto listed = list_directory(directory.full_path);
      if (!listed) return std::unexpected(PackError::io(directory.full_path, listed.error()));
      if (options_.after_listing) options_.after_listing(directory.full_path);
      for (const DirectoryEntry& entry : *listed) {
        if (auto failure = visit(directory, entry)) return std::unexpected(std::move(*failure));
      }
    }
    // Empties the member, so an object is good for one run.
    return std::move(entries_);
  }

 private:
  std::optional<PackError> visit(const PendingDirectory& directory, const DirectoryEntry& entry) {
    std::string full_path = join_path(directory.full_path, entry.name);
    // Checked before the ignore rules, so even an entry they would exclude fails the walk on such
    // a name.
    if (!is_valid_utf8(entry.name)) return PackError::invalid(full_path, "the name is not UTF-8");
    if (entry.name == ".git") return std::nullopt;
    std::string relative = directory.prefix + entry.name;

    SourceEntryType type = entry.type;
    if (type == SourceEntryType::Unknown) {
      auto read = entry_type_without_following(full_path);
      if (!read) return PackError::io(full_path, read.error());
      type = *read;
    }
    bool is_directory = type == SourceEntryType::Directory;
    // Exclusion comes before the path and type checks, so an ignored entry may break either. An
    // excluded directory is never pushed, so nothing below it is visited.
    if (rules_.excludes(relative, is_directory)) return std::nullopt;
    if (auto violation = path_rule_violation(relative))
      return PackError::invalid(full_path, std::move(*violation));

    if (is_directory) {
      // For "bin" at the top the prefix becomes "bin/", making its child "run" "bin/run". This
      // must precede the next line, which moves `relative` away.
      pending_.push_back({full_path, relative + '/'});
      entries_.push_back({std::move(relative), true, {}, false, {}});
      return std::nullopt;
    }
    if (type != SourceEntryType::Regular)
      return PackError::invalid(full_path, std::string(kOnlyFilesAndDirectories));
    return options_.keep_contents ? keep_file(full_path, std::move(relative))
                                  : digest_file(full_path, std::move(relative));
  }

  std::optional<PackError> keep_file(const std::string& full_path, std::string relative) {
    auto file = read_whole_file(full_path, /*follow_links=*/false);
    if (!file) return read_failure(full_path, std::move(file.error()));
    // Hashed now, while the bytes are still in the processor's caches.
    digest_.update(file->bytes);
    entries_.push_back({std::move(relative), false, std::move(file->bytes), file->executable,
                        digest_.finish_hex()});
    return std::nullopt;
  }

  std::optional<PackError> digest_file(const std::string& full_path, std::string relative) {
    // Allocated at the first digested file and then reused; a walk that keeps contents never needs
    // it.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kDigestBufferSize);
    auto file = digest_whole_file(full_path, digest_, {buffer_.get(), kDigestBufferSize});
    if (!file) return read_failure(full_path, std::move(file.error()));
    entries_.push_back({std::move(relative), false, {}, file->executable, std::move(file->hex)});
    return std::nullopt;
  }

  // Both references must outlive the walk.
  const IgnoreRules& rules_;
  const WalkOptions& options_;
  std::vector<PendingDirectory> pending_;
  std::vector<SourceEntry> entries_;
  Sha256 digest_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace

std::expected<std::vector<SourceEntry>, PackError> walk_source_tree(
    const std::filesystem::path& dir, const IgnoreRules& rules, const WalkOptions& options) {
  return SourceTreeWalk(rules, options).run(dir);
}

}  // namespace tarnhold
