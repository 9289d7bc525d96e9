/*
 * Renders the difference between two texts as a unified diff. The texts are split into lines, an
 * edit script is computed, compacted and merged, and the result is grouped into hunks that a
 * writer prints. Operations hold line positions rather than text, so lines can be compared as
 * numbers and still be printed from the original views.
 */
#include "main/pull_diff.hpp"

#include <fmt/format.h>

#include <span>
#include <vector>

#include "main/pull_diff_compact.hpp"
#include "main/pull_diff_hunks.hpp"
#include "main/pull_diff_lines.hpp"
#include "main/pull_diff_replacements.hpp"
#include "main/pull_diff_script.hpp"

namespace tarnhold {
namespace {

constexpr std::size_t kContext = 3;
// Past this many lines in either text, lines are compared by number.
constexpr std::size_t kNumberingThreshold = 100;

// Merging comes last because compaction accepts only equal runs, removals and insertions, not
// replacements.
template <class Line>
std::vector<DiffOp> diff_operations(const std::vector<Line>& old_lines,
                                    const std::vector<Line>& new_lines) {
  const std::span<const Line> old_span(old_lines);
  const std::span<const Line> new_span(new_lines);
  return merge_replacements(
      compact_edit_script(shortest_edit_script(old_span, new_span), old_span, new_span));
}

// Takes a zero-based start and prints it one-based: start 4 gives "5" for one line and "5,3" for
// three. An empty range names the line before it, so start 4 with length 0 gives "4,0".
std::string range_text(std::size_t start, std::size_t length) {
  if (length == 1) return fmt::format("{}", start + 1);
  if (length == 0) return fmt::format("{},0", start);
  return fmt::format("{},{}", start + 1, length);
}

// Keeps references to both line lists, which must outlive the writer.
class DiffWriter {
 public:
  DiffWriter(const std::vector<std::string_view>& old_lines,
             const std::vector<std::string_view>& new_lines)
      : old_(old_lines), new_(new_lines) {}

  void hunk(const DiffHunk& hunk) {
    // A hunk must hold at least one operation. Its ranges run from the start of the first to the
    // end of the last.
    const DiffOp& first = hunk.ops.front();
    const DiffOp& last = hunk.ops.back();
    out_ += "@@ -";
    out_ += range_text(first.old_start, last.old_end() - first.old_start);
    out_ += " +";
    out_ += range_text(first.new_start, last.new_end() - first.new_start);
    out_ += " @@\n";
    for (const DiffOp& op : hunk.ops) {
      if (op.kind == DiffKind::equal) {
        lines(' ', old_, op.old_start, op.old_len);
      } else {
        // A side of length zero prints nothing, so these two calls serve removals, insertions and
        // replacements alike, old lines first.
        lines('-', old_, op.old_start, op.old_len);
        lines('+', new_, op.new_start, op.new_len);
      }
    }
  }

  std::string& text() { return out_; }

 private:
  void lines(char mark, const std::vector<std::string_view>& source, std::size_t start,
             std::size_t count) {
    for (std::size_t i = start; i < start + count; ++i) {
      const std::string_view line = source[i];
      out_ += mark;
      out_ += line;
      // Calling back() relies on split_lines yielding no empty line.
      if (line.back() != '\n' && line.back() != '\r') out_ += "\n\\ No newline at end of file\n";
    }
  }

  const std::vector<std::string_view>& old_;
  const std::vector<std::string_view>& new_;
  std::string out_;
};

}  // namespace

std::string render_pull_diff(std::string_view name, std::string_view old_text,
                             std::string_view new_text) {
  const std::vector<std::string_view> old_lines = split_lines(old_text);
  const std::vector<std::string_view> new_lines = split_lines(new_text);
  std::vector<DiffOp> ops;
  // Both branches give the same operations, as equal lines share a number. Exactly 100 lines are
  // still compared as text.
  if (old_lines.size() > kNumberingThreshold || new_lines.size() > kNumberingThreshold) {
    const NumberedLines numbered = number_lines(old_lines, new_lines);
    ops = diff_operations(numbered.old_ids, numbered.new_ids);
  } else {
    ops = diff_operations(old_lines, new_lines);
  }
  const std::vector<DiffHunk> hunks = group_hunks(std::move(ops), kContext);
  // Returning before the header is written keeps the result for equal texts empty.
  if (hunks.empty()) return {};

  DiffWriter writer(old_lines, new_lines);
  writer.text() += fmt::format("--- {}\n+++ {} (pulled)\n", name, name);
  for (const DiffHunk& hunk : hunks) writer.hunk(hunk);
  // text() returns a reference, so without the move the whole diff would be copied.
  return std::move(writer.text());
}

}  // namespace tarnhold
