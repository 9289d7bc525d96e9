#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "common/io.hpp"
#include "project/content_digest.hpp"

namespace tarnhold {

inline constexpr std::string_view kOnlyFilesAndDirectories =
    "a source holds only files and directories";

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
