#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/app_error.hpp"
#include "common/io.hpp"
#include "project/content_digest.hpp"
#include "project/ignore_rules.hpp"

namespace tarnhold {

inline constexpr std::string_view kOnlyFilesAndDirectories =
    "a source holds only files and directories";

// The longest relative path a source may hold, in bytes.
inline constexpr std::size_t kMaxSourcePathBytes = 255;

// One entry kept by the walk.
struct SourceEntry {
  std::string path;  // relative, "/"-separated
  bool directory = false;
  std::string contents;  // a file's bytes, when the walk keeps them
  bool executable = false;
  std::string contents_digest;  // SHA-256 of a file's contents; empty for a directory
};

struct WalkOptions {
  // False when only the digests are wanted: files are then hashed in pieces
  // and never held whole.
  bool keep_contents = true;
  // Called with a directory's full path once it has been listed, before its
  // entries are looked at: where a test changes the tree under the walk.
  std::function<void(std::string_view directory)> after_listing;
};

// Walks the tree under `dir` one directory at a time from an explicit stack,
// never following symbolic links: ".git" is skipped, the ignore rules leave
// entries out, every kept path must pass the path rules, and every kept file
// is read and hashed. The entries come in walk order.
std::expected<std::vector<SourceEntry>, PackError> walk_source_tree(
    const std::filesystem::path& dir, const IgnoreRules& rules, const WalkOptions& options = {});

// Checks a relative path of a source tree against the rules the platform
// accepts; the message of the first rule it breaks, as
// "file path {quoted path} {rule}", or nullopt when it passes.
std::optional<std::string> path_rule_violation(std::string_view relative_path);

struct FileContents {
  std::string bytes;
  bool executable = false;  // any of the execute bits 0o111
};

struct FileDigest {
  std::string hex;  // SHA-256 of the contents
  bool executable = false;
};

// Why a file could not be read: what the path names is no regular file (a
// tree can change between its listing and the reading), or an I/O error.
struct FileReadError {
  bool not_regular = false;
  IoError io;  // when not `not_regular`
};

// Reads a file whole, into a buffer sized from its length. With `follow_links`
// false a symbolic link in the last segment is refused instead of followed.
// The file is opened without blocking, so that a named pipe put in its place
// is refused rather than waited on.
std::expected<FileContents, FileReadError> read_whole_file(const std::string& path,
                                                           bool follow_links);

// The same checks as `read_whole_file` (links never followed), but the
// contents only pass through `buffer` into `digest`, which is left ready for
// the next file.
std::expected<FileDigest, FileReadError> digest_whole_file(const std::string& path, Sha256& digest,
                                                           std::span<char> buffer);

}  // namespace tarnhold
