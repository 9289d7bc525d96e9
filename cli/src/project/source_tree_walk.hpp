#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app_error.hpp"
#include "project/ignore_rules.hpp"

namespace tarnhold {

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

}  // namespace tarnhold
