#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/app_error.hpp"
#include "project/ignore_rules.hpp"

namespace tarnhold {

// One entry kept by the walk.
struct SourceEntry {
  std::string path;                     // relative, "/"-separated
  std::optional<std::string> contents;  // absent for a directory
  bool executable = false;              // false for a directory
  std::string contents_digest;          // SHA-256 of the contents; empty for a directory

  bool is_directory() const { return !contents.has_value(); }
};

// Walks the tree under `dir` one directory at a time from an explicit stack,
// never following symbolic links: ".git" is skipped, the ignore rules leave
// entries out, every kept path must pass the path rules, and every kept file
// is read whole. The entries come in walk order.
std::expected<std::vector<SourceEntry>, PackError> walk_source_tree(
    const std::filesystem::path& dir, const IgnoreRules& rules);

}  // namespace tarnhold
