#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnhold {

// The unified line diff, with three lines of context, from the manifest
// file's text `old_text` to the pulled text `new_text`; `name` heads both
// sides. Equal texts give the empty text.
std::string render_pull_diff(std::string_view name, std::string_view old_text,
                             std::string_view new_text);

// The stages render_pull_diff runs, in order; public so that each is tested
// alone.

// The lines of a text, each with its own line end: a line feed, a carriage
// return and line feed, or a carriage return alone; a last piece without a
// line end is a line too. Each line also has a number, the same for lines
// equal byte for byte in either of the two texts interned together.
struct DiffLines {
  std::string_view text;
  std::vector<std::size_t> starts;  // one more than there are lines
  std::vector<std::uint32_t> ids;

  std::size_t size() const { return ids.size(); }
  std::string_view line(std::size_t i) const {
    return text.substr(starts[i], starts[i + 1] - starts[i]);
  }
};

struct InternedTexts {
  DiffLines old_lines;
  DiffLines new_lines;
  bool share_a_line = false;
};

InternedTexts intern_lines(std::string_view old_text, std::string_view new_text);

enum class DiffKind { equal, remove, insert, replace };

// One operation of a line diff: lines [old_start, old_start + old_len) of the
// old text against lines [new_start, new_start + new_len) of the new text.
// An equal run has old_len == new_len, a removal new_len == 0, an insertion
// old_len == 0. Consecutive operations are contiguous in both texts.
struct DiffOp {
  DiffKind kind;
  std::size_t old_start;
  std::size_t old_len;
  std::size_t new_start;
  std::size_t new_len;

  std::size_t old_end() const { return old_start + old_len; }
  std::size_t new_end() const { return new_start + new_len; }

  friend bool operator==(const DiffOp&, const DiffOp&) = default;
};

inline DiffOp equal_op(std::size_t old_start, std::size_t new_start, std::size_t len) {
  return {DiffKind::equal, old_start, len, new_start, len};
}
inline DiffOp remove_op(std::size_t old_start, std::size_t len, std::size_t new_start) {
  return {DiffKind::remove, old_start, len, new_start, 0};
}
inline DiffOp insert_op(std::size_t old_start, std::size_t new_start, std::size_t len) {
  return {DiffKind::insert, old_start, 0, new_start, len};
}

// A shortest edit script from `old_lines` to `new_lines` (line numbers, equal
// for equal lines) by Myers' algorithm in linear space, as equal runs,
// removals and insertions in text order. Adjacent equal runs are left
// unmerged.
std::vector<DiffOp> shortest_edit_script(std::span<const std::uint32_t> old_lines,
                                         std::span<const std::uint32_t> new_lines);

// Slides every removal, then every insertion, as far up and then as far down
// as equal lines allow, so that changes of one kind that can touch merge.
// `ops` holds equal runs, removals and insertions only; lines are compared
// by their numbers.
std::vector<DiffOp> compact_edit_script(const std::vector<DiffOp>& ops,
                                        std::span<const std::uint32_t> old_lines,
                                        std::span<const std::uint32_t> new_lines);

// Joins every run of removals and insertions with no equal line between them
// into one replacement (or a lone removal or insertion), and adjacent equal
// runs into one.
std::vector<DiffOp> merge_replacements(const std::vector<DiffOp>& ops);

}  // namespace tarnhold
