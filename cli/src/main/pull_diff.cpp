#include "main/pull_diff.hpp"

#include <fmt/format.h>

#include <cstdint>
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

std::vector<DiffOp> diff_operations(const InternedTexts& texts) {
  const std::size_t old_size = texts.old_lines.size();
  const std::size_t new_size = texts.new_lines.size();
  if (!texts.share_a_line) {
    // With no equal line to stop them, compaction gathers every removal and
    // every insertion of any edit script into one replacement.
    if (old_size == 0 && new_size == 0) return {};
    if (new_size == 0) return {remove_op(0, old_size, 0)};
    if (old_size == 0) return {insert_op(0, 0, new_size)};
    return {DiffOp{DiffKind::replace, 0, old_size, 0, new_size}};
  }
  const std::span<const std::uint32_t> old_ids(texts.old_lines.ids);
  const std::span<const std::uint32_t> new_ids(texts.new_lines.ids);
  return merge_replacements(
      compact_edit_script(shortest_edit_script(old_ids, new_ids), old_ids, new_ids));
}

std::string range_text(std::size_t start, std::size_t length) {
  if (length == 1) return fmt::format("{}", start + 1);
  if (length == 0) return fmt::format("{},0", start);
  return fmt::format("{},{}", start + 1, length);
}

class DiffWriter {
 public:
  DiffWriter(const DiffLines& old_lines, const DiffLines& new_lines)
      : old_(old_lines), new_(new_lines) {}

  void hunk(const DiffHunk& hunk) {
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
        lines('-', old_, op.old_start, op.old_len);
        lines('+', new_, op.new_start, op.new_len);
      }
    }
  }

  std::string& text() { return out_; }

 private:
  void lines(char mark, const DiffLines& source, std::size_t start, std::size_t count) {
    for (std::size_t i = start; i < start + count; ++i) {
      const std::string_view line = source.line(i);
      out_ += mark;
      out_ += line;
      if (line.back() != '\n' && line.back() != '\r') out_ += "\n\\ No newline at end of file\n";
    }
  }

  const DiffLines& old_;
  const DiffLines& new_;
  std::string out_;
};

}  // namespace

std::string render_pull_diff(std::string_view name, std::string_view old_text,
                             std::string_view new_text) {
  const InternedTexts texts = intern_lines(old_text, new_text);
  std::vector<DiffOp> ops = diff_operations(texts);
  const std::vector<DiffHunk> hunks = group_hunks(std::move(ops), kContext);
  if (hunks.empty()) return {};

  DiffWriter writer(texts.old_lines, texts.new_lines);
  writer.text() += fmt::format("--- {}\n+++ {} (pulled)\n", name, name);
  for (const DiffHunk& hunk : hunks) writer.hunk(hunk);
  return std::move(writer.text());
}

}  // namespace tarnhold
