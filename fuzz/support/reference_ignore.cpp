/*
 * Reads ignore text line by line into rules, then answers for one path at a time. A rule's line is
 * decoded to code points and stripped of its negation, anchor and directory marks, in that order,
 * which leaves a glob for simple_glob_matches. A line outside the subset fails the whole read,
 * whereas a dangling backslash only clears the compiles flag; its rule is kept but matches
 * nothing.
 */
#include "fuzz/support/reference_ignore.hpp"

#include "common/utf8.hpp"
#include "fuzz/support/reference_glob.hpp"

namespace tarnhold {
namespace {

std::optional<std::u32string> code_points(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  std::u32string out;
  while (!text.empty()) {
    auto decoded = decode_utf8(text);
    out.push_back(decoded->value);
    text.remove_prefix(decoded->length);
  }
  return out;
}

bool holds_white_space(std::u32string_view line) {
  for (char32_t c : line)
    if (c == U' ' || c == U'\t' || c == U'\r' || c == U'\v' || c == U'\f' ||
        is_unicode_whitespace(c))
      return true;
  return false;
}

}  // namespace

std::optional<ReferenceIgnore> ReferenceIgnore::read(std::string_view text) {
  ReferenceIgnore ignore;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    auto line = code_points(text.substr(0, end));
    // A last line may lack its line feed. Then all the rest is consumed, since npos + 1 would wrap
    // to 0 and the loop would meet the same line again.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line) return std::nullopt;
    if (line->empty() || line->front() == U'#') continue;
    if (holds_white_space(*line)) return std::nullopt;
    Rule rule;
    std::u32string_view pattern = *line;
    // Only the backslash goes, so the ! or # stays as a literal first character and no negation or
    // anchor is looked for.
    if (pattern.starts_with(U"\\!") || pattern.starts_with(U"\\#")) {
      pattern.remove_prefix(1);
    } else {
      if (pattern.starts_with(U'!')) {
        rule.negated = true;
        pattern.remove_prefix(1);
      }
      if (pattern.starts_with(U'/')) {
        rule.whole_path = true;
        pattern.remove_prefix(1);
      }
    }
    if (pattern.ends_with(U"\\/")) return std::nullopt;
    if (pattern.ends_with(U'/')) {
      rule.directory_only = true;
      pattern.remove_suffix(1);
    }
    if (pattern.empty() || !is_simple_glob(pattern)) return std::nullopt;
    if (pattern.find(U'/') != std::u32string_view::npos) rule.whole_path = true;
    if (simple_glob_compiles(pattern) != true) ignore.compiles_ = false;
    rule.pattern = pattern;
    ignore.rules_.push_back(std::move(rule));
  }
  return ignore;
}

bool ReferenceIgnore::excludes(std::u32string_view path, bool is_directory) const {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the name is the whole path.
  std::u32string_view name = path.substr(path.rfind(U'/') + 1);
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    if (rule->directory_only && !is_directory) continue;
    if (simple_glob_matches(rule->pattern, rule->whole_path ? path : name)) return !rule->negated;
  }
  return false;
}

}  // namespace tarnhold
