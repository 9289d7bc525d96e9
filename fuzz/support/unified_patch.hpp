#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tarnhold {

// The lines of a text with their ends: a line ends after "\n", after "\r\n"
// or after a "\r" not followed by "\n"; a non-empty rest is a last line
// without an end.
std::vector<std::string_view> text_lines(std::string_view text);

struct PatchOutcome {
  std::string text;
  std::size_t deleted = 0;
  std::size_t inserted = 0;
};

// Applies a unified line diff headed "--- {name}" / "+++ {name} (pulled)" to
// `old_text`, strictly: every context and deleted line must match the old
// text where its hunk header says, hunks must come in order, and the header
// ranges must count exactly the lines the hunk holds. The empty diff leaves
// the text as it is. The error says what did not fit.
std::expected<PatchOutcome, std::string> apply_unified_diff(std::string_view old_text,
                                                            std::string_view diff,
                                                            std::string_view name);

// The length of a shortest edit script (deleted plus inserted lines) between
// two line lists, by the quadratic longest-common-subsequence table: the
// independent measure a diff's change count must meet.
std::size_t shortest_edit_length(const std::vector<std::string_view>& a,
                                 const std::vector<std::string_view>& b);

}  // namespace tarnhold
