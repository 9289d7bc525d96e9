/*
 * Matches simple globs by filling a table over pattern tokens and text positions, without
 * backtracking. The subset test comes first, then the scan for a dangling escape, and the matcher
 * goes on only when both pass, so it may read the character after any escaping backslash.
 */
#include "fuzz/support/reference_glob.hpp"

#include <vector>

namespace tarnhold {

bool is_simple_glob(std::u32string_view pattern) {
  return pattern.find(U"**") == std::u32string_view::npos &&
         pattern.find_first_of(U"[{}") == std::u32string_view::npos;
}

std::optional<bool> simple_glob_compiles(std::u32string_view pattern) {
  if (!is_simple_glob(pattern)) return std::nullopt;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == U'\\') {
      if (i + 1 == pattern.size()) return false;
      ++i;
    }
    ++i;
  }
  return true;
}

bool simple_glob_matches(std::u32string_view pattern, std::u32string_view text) {
  if (simple_glob_compiles(pattern) != true) return false;
  // after[j]: the rest of the pattern from the current token on matches the
  // text from j. Filled from the last token back to the first.
  std::vector<bool> after(text.size() + 1, false);
  after[text.size()] = true;
  // Token starts are collected first because an escape takes two characters and cannot be told
  // apart when walking backwards.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    starts.push_back(i);
    if (pattern[i] == U'\\') ++i;
  }
  std::vector<bool> here(text.size() + 1);
  for (auto token = starts.rbegin(); token != starts.rend(); ++token) {
    char32_t p = pattern[*token];
    bool escaped = p == U'\\';
    if (escaped) p = pattern[*token + 1];
    // The text's end has no next character, so it is set apart: only a star can match nothing
    // there.
    here[text.size()] = !escaped && p == U'*' && after[text.size()];
    // Runs downwards because a star reads here[j + 1], which must already be set for this same
    // token.
    for (std::size_t j = text.size(); j-- > 0;) {
      char32_t c = text[j];
      if (!escaped && p == U'*')
        here[j] = after[j] || (c != U'/' && here[j + 1]);
      else if (!escaped && p == U'?')
        here[j] = c != U'/' && after[j + 1];
      else
        here[j] = c == p && after[j + 1];
    }
    std::swap(here, after);
  }
  return after[0];
}

}  // namespace tarnhold
