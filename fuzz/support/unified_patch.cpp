/*
 * Applies a unified diff strictly and measures the shortest edit between two line lists. A cursor
 * consumes the diff from the front; for each hunk the untouched old lines are copied up to its
 * start, then its body is checked against the old lines and the header's counts while the result
 * grows. A separate tally watches the context around changes. The first mismatch ends the run with
 * an error. Lines are views, so the texts they were cut from must outlive them.
 */
#include "fuzz/support/unified_patch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace tarnhold {
namespace {

constexpr std::string_view kNoNewline = "\\ No newline at end of file\n";

// A carriage return is an end of its own unless a line feed follows at once: "b\r\nc" gives 3,
// "c\r\r\n" gives 2 and "d" gives 1.
std::size_t line_length(std::string_view text) {
  std::size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) return text.size();
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

// One "-start[,length]" or "+start[,length]" side of a hunk header, as the
// 0-based index of its first line and its line count.
struct Range {
  std::size_t first = 0;
  std::size_t count = 0;
};

// A take() or number() that fails consumes nothing, but range() may stop halfway, so reading is
// not to be resumed after it fails.
class DiffCursor {
 public:
  explicit DiffCursor(std::string_view diff) : rest_(diff) {}

  bool at_end() const { return rest_.empty(); }

  bool take(std::string_view expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }

  std::optional<std::size_t> number() {
    std::size_t value = 0;
    // No sign or leading space is accepted, and a number too large for size_t fails as well.
    auto [end, ec] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
    if (ec != std::errc{}) return std::nullopt;
    rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
    return value;
  }

  std::optional<Range> range(char sign) {
    if (!take(std::string_view(&sign, 1))) return std::nullopt;
    auto start = number();
    if (!start) return std::nullopt;
    // A length left out means one line, and that is the only spelling accepted for it: "-3" gives
    // first 2 and count 1, while "-3,1" is refused below.
    if (!take(",")) {
      if (*start == 0) return std::nullopt;
      return Range{*start - 1, 1};
    }
    auto count = number();
    if (!count || *count == 1) return std::nullopt;
    // An empty range names the line before it, so its start already is the 0-based index: "-4,0"
    // gives 4, the place after the fourth line.
    if (*count == 0) return Range{*start, 0};
    if (*start == 0) return std::nullopt;
    return Range{*start - 1, *count};
  }

  // A body line after its marker, with its own end; a line followed by the
  // no-newline marker loses the line feed the diff added.
  std::optional<std::string_view> body_line() {
    std::size_t length = line_length(rest_);
    std::string_view line = rest_.substr(0, length);
    rest_.remove_prefix(length);
    if (!take(kNoNewline)) return line;
    // A line ending in a bare carriage return has no added line feed to drop, so the marker cannot
    // belong there.
    if (!line.ends_with('\n')) return std::nullopt;
    line.remove_suffix(1);
    return line;
  }

  // At the end of the diff this gives '\0', which is no valid marker, so a hunk cut short fails in
  // the caller instead of looping.
  char marker() {
    if (rest_.empty()) return '\0';
    char c = rest_.front();
    rest_.remove_prefix(1);
    return c;
  }

 private:
  std::string_view rest_;
};

std::unexpected<std::string> failure(std::string text) {
  return std::unexpected(std::move(text));
}

// The unchanged lines of one hunk: at most 3 before its first change and after
// its last (fewer only at the start or the end of the text), at most 6
// between two changes.
class ContextShape {
 public:
  static constexpr std::size_t kContext = 3;

  void equal_line() { ++run_; }

  // run_ holds the unchanged lines since the hunk's start or the last change, and starts again at
  // 0 here. Two changed lines in a row therefore give a run of 0, which passes.
  bool change(bool hunk_at_text_start) {
    if (changed_) {
      bool fits = run_ <= 2 * kContext;
      run_ = 0;
      return fits;
    }
    changed_ = true;
    bool fits = run_ == kContext || (run_ < kContext && hunk_at_text_start);
    run_ = 0;
    return fits;
  }

  // After the last change run_ is the trailing context; changed_ keeps out a hunk made of context
  // alone.
  bool closes(bool at_text_end) const {
    return changed_ && (run_ == kContext || (run_ < kContext && at_text_end));
  }

 private:
  std::size_t run_ = 0;
  bool changed_ = false;
};

}  // namespace

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t length = line_length(text);
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

std::expected<PatchOutcome, std::string> apply_unified_diff(std::string_view old_text,
                                                            std::string_view diff,
                                                            std::string_view name) {
  PatchOutcome outcome;
  if (diff.empty()) {
    outcome.text = old_text;
    return outcome;
  }
  DiffCursor cursor(diff);
  if (!cursor.take(fmt::format("--- {}\n+++ {} (pulled)\n", name, name)))
    return failure("the header lines are missing");
  if (cursor.at_end()) return failure("a diff without hunks");

  std::vector<std::string_view> old_lines = text_lines(old_text);
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  // Advances both counters together, so new_at stays the number of lines written so far.
  auto copy_old_until = [&](std::size_t end) {
    for (; old_at < end; ++old_at, ++new_at) outcome.text += old_lines[old_at];
  };

  for (std::size_t hunk = 1; !cursor.at_end(); ++hunk) {
    if (!cursor.take("@@ ")) return failure(fmt::format("hunk {}: no header", hunk));
    auto old_range = cursor.range('-');
    bool blank = cursor.take(" ");
    auto new_range = cursor.range('+');
    if (!old_range || !blank || !new_range || !cursor.take(" @@\n"))
      return failure(fmt::format("hunk {}: malformed header", hunk));
    if (old_range->count == 0 && new_range->count == 0)
      return failure(fmt::format("hunk {}: empty", hunk));
    bool overlaps = hunk > 1 && old_range->first <= old_at;
    if (overlaps || old_range->first + old_range->count > old_lines.size())
      return failure(fmt::format("hunk {}: old range out of order or past the end", hunk));
    copy_old_until(old_range->first);
    // The new start has to follow from the lines already written: if one old line was copied,
    // new_at is 1 and the header must say "+2".
    if (new_range->first != new_at)
      return failure(fmt::format("hunk {}: new range starts at line {} instead of {}", hunk,
                                 new_range->first + 1, new_at + 1));

    std::size_t old_left = old_range->count;
    std::size_t new_left = new_range->count;
    ContextShape shape;
    while (old_left > 0 || new_left > 0) {
      char marker = cursor.marker();
      bool on_old = marker == ' ' || marker == '-';
      bool on_new = marker == ' ' || marker == '+';
      if (!on_old && !on_new) return failure(fmt::format("hunk {}: a line without marker", hunk));
      // Comes before the line is compared: with old_left above 0 and the range bounded by the
      // check above, old_at stays inside old_lines.
      if ((on_old && old_left == 0) || (on_new && new_left == 0))
        return failure(fmt::format("hunk {}: more lines than its header counts", hunk));
      auto line = cursor.body_line();
      if (!line) return failure(fmt::format("hunk {}: misplaced no-newline marker", hunk));
      if (on_old && on_new)
        shape.equal_line();
      else if (!shape.change(old_range->first == 0))
        return failure(fmt::format("hunk {}: context around a change is not 3 lines", hunk));
      if (on_old) {
        // Line ends take part in the comparison, so a final "b" does not match "b\n"; a diff needs
        // the no-newline marker to name such a line.
        if (old_lines[old_at] != *line)
          return failure(fmt::format("hunk {}: old line {} does not match", hunk, old_at + 1));
        ++old_at;
        --old_left;
        if (!on_new) ++outcome.deleted;
      }
      if (on_new) {
        outcome.text += *line;
        ++new_at;
        --new_left;
        if (!on_old) ++outcome.inserted;
      }
    }
    if (!shape.closes(old_at == old_lines.size()))
      return failure(fmt::format("hunk {}: no change, or trailing context is not 3 lines", hunk));
  }
  copy_old_until(old_lines.size());
  return outcome;
}

// Lines outside the longest common subsequence are deleted from `a` or inserted from `b`. For a b
// c d against d c b a that subsequence has length 1, so the result is 4 + 4 - 2 = 6.
std::size_t shortest_edit_length(const std::vector<std::string_view>& a,
                                 const std::vector<std::string_view>& b) {
  // One row of the table at a time: row[j] is the common subsequence length
  // of the lines of `a` seen so far and the first j lines of `b`.
  std::vector<std::size_t> row(b.size() + 1, 0);
  for (std::string_view line : a) {
    // Keeps the previous row's value at j, which the loop has already overwritten in row by the
    // time it is needed.
    std::size_t diagonal = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      std::size_t above = row[j + 1];
      row[j + 1] = line == b[j] ? diagonal + 1 : std::max(above, row[j]);
      diagonal = above;
    }
  }
  return a.size() + b.size() - 2 * row[b.size()];
}

}  // namespace tarnhold
