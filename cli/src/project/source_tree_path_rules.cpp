/*
 * Checks a relative path in stages and words the first broken rule as a message: total length,
 * then a leading slash, then each segment from left to right.
 */
#include "project/source_tree_path_rules.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "common/debug_quote.hpp"

namespace tarnhold {
namespace {

bool is_allowed_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// The text of the first rule that `segment` breaks, or nullopt.
std::optional<std::string_view> segment_violation(std::string_view segment) {
  // These names, like ".git", consist of allowed bytes, so the byte check alone would let them
  // through. Only the exact name is refused: ".gitignore" passes.
  if (segment.empty() || segment == "." || segment == "..") return "has an empty, . or .. segment";
  if (segment == ".git") return "has a .git segment";
  if (!std::all_of(segment.begin(), segment.end(), is_allowed_byte))
    return "must use only A-Za-z0-9._- and /";
  return std::nullopt;
}

std::optional<std::string> first_violation(std::string_view path) {
  // Must come first, since front() needs a non-empty path.
  if (path.empty() || path.size() > kMaxSourcePathBytes)
    return fmt::format("must have 1 to {} bytes", kMaxSourcePathBytes);
  if (path.front() == '/') return "must be relative";
  for (std::size_t start = 0;;) {
    std::size_t end = path.find('/', start);
    // For "a/" the second round starts at 2, the path's end, and yields an empty segment, so a
    // trailing slash is refused.
    auto segment = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (auto rule = segment_violation(segment)) return std::string(*rule);
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

}  // namespace

std::optional<std::string> path_rule_violation(std::string_view relative_path) {
  auto rule = first_violation(relative_path);
  if (!rule) return std::nullopt;
  return fmt::format("file path {} {}", debug_quote(relative_path), *rule);
}

}  // namespace tarnhold
