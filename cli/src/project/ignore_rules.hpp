#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client/app_error.hpp"
#include "project/glob_pattern.hpp"

namespace tarnhold {

// One significant line of an ignore file, read the gitignore way.
struct IgnoreRule {
  GlobPattern pattern;
  bool negated = false;         // "!": keeps what it matches
  bool directory_only = false;  // trailing "/"
};

// The rules of a source's ignore file, in file order; the last rule that
// matches an entry decides whether it is left out.
class IgnoreRules {
 public:
  // Every line that is not a valid rule is reported, one message per line,
  // joined by line feeds: "{shown path}: line {n}: error parsing glob '{line}': {fault}".
  // A line that is not UTF-8 is reported the same way and ends the reading.
  static std::expected<IgnoreRules, std::string> parse(std::string_view text,
                                                       std::string_view shown_path);

  // Reads and parses the file. Every failure is Invalid with the file's path:
  // a file that cannot be read gives "{path}: {I/O error}", one that is no
  // longer a regular file when opened the walk's reason for such entries.
  static std::expected<IgnoreRules, PackError> read_file(const std::filesystem::path& path);

  bool empty() const { return rules_.empty(); }

  // `relative_path` is "/"-separated and valid UTF-8.
  bool excludes(std::string_view relative_path, bool is_directory) const;

 private:
  std::vector<IgnoreRule> rules_;
};

}  // namespace tarnhold
