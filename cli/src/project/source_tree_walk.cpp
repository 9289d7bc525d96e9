/*
 * Collects the files and directories under a source directory, reading and hashing file contents
 * on the way. run pops a directory from the stack, lists it and hands its entries to visit, which
 * skips, records or refuses an entry and pushes subdirectories back on the stack. The first
 * failure ends the walk, and the entries gathered so far are dropped.
 */
#include "project/source_tree_walk.hpp"

#include "common/utf8.hpp"
#include "project/content_digest.hpp"
#include "project/source_tree_directory.hpp"
#include "project/source_tree_file.hpp"
#include "project/source_tree_path_rules.hpp"

namespace tarnhold {
namespace {

struct PendingDirectory {
  std::string full_path;
  std::string prefix;  // "" for the source directory, else its relative path and "/"
};

class SourceTreeWalk {
 public:
  explicit SourceTreeWalk(const IgnoreRules& rules) : rules_(rules) {}

  std::expected<std::vector<SourceEntry>, PackError> run(const std::filesystem::path& dir) {
    pending_.push_back({dir.native(), ""});
    while (!pending_.empty()) {
      // Moved out before the pop because visit pushes onto pending_, which could invalidate a
      // reference into it. The last directory in is the first out: if the root lists directories a
      // then b, the result holds a, b, the contents of b, then those of a.
      PendingDirectory directory = std::move(pending_.back());
      pending_.pop_back();
      auto listed = list_directory(directory.full_path);
      if (!listed) return std::unexpected(PackError::io(directory.full_path, listed.error()));
      for (const DirectoryEntry& entry : *listed) {
        if (auto failure = visit(directory, entry)) return std::unexpected(std::move(*failure));
      }
    }
    return std::move(entries_);
  }

 private:
  std::optional<PackError> visit(const PendingDirectory& directory, const DirectoryEntry& entry) {
    std::string full_path = join_path(directory.full_path, entry.name);
    // Comes before the ignore rules, so a name that is not UTF-8 fails the walk even where a rule
    // would exclude it.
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
    // An excluded directory is never pushed, so nothing below it is visited. Running this before
    // the path rules lets an ignored entry have a path or type that would otherwise be refused.
    if (rules_.excludes(relative, is_directory)) return std::nullopt;
    if (auto violation = path_rule_violation(relative))
      return PackError::invalid(full_path, std::move(*violation));

    if (is_directory) {
      pending_.push_back({full_path, relative + '/'});
      // Moves relative away, so the prefix for the children has to be built first.
      entries_.push_back({std::move(relative), std::nullopt, false, {}});
      return std::nullopt;
    }
    if (type != SourceEntryType::Regular)
      return PackError::invalid(full_path, "a source holds only files and directories");
    auto file = read_whole_file(full_path, /*follow_links=*/false);
    if (!file) return PackError::io(full_path, file.error());
    // Hashed now, while the bytes are still in the processor's caches.
    digest_.update(file->bytes);
    entries_.push_back(
        {std::move(relative), std::move(file->bytes), file->executable, digest_.finish_hex()});
    return std::nullopt;
  }

  const IgnoreRules& rules_;
  std::vector<PendingDirectory> pending_;
  std::vector<SourceEntry> entries_;
  Sha256 digest_;
};

}  // namespace

std::expected<std::vector<SourceEntry>, PackError> walk_source_tree(
    const std::filesystem::path& dir, const IgnoreRules& rules) {
  return SourceTreeWalk(rules).run(dir);
}

}  // namespace tarnhold
