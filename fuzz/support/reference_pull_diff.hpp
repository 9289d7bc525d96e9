/*
 * Turns two texts into a unified diff in a chain of steps. render_pull_diff splits the texts into
 * lines, edit_script finds a script by recursion, Compaction slides its changes,
 * merge_replacements joins neighbours and hunks cuts the result to the changes and their context.
 * Up to that cut the script is a list in text order, where an operation starts, in both texts,
 * where the one before it ends. Lines are views, so both texts must stay alive until the diff is
 * written.
 */
#pragma once

// The pull diff in its plain, slow form: lines compared as text, Myers'
// linear-space recursion with nothing skipped, compaction on a vector. The
// program's diff must give the same bytes; the differential test and the
// fuzz target hold it to that. Header-only so that both can use it.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnhold::reference_diff {

enum class Kind { equal, remove, insert, replace };

// A removal has new_len 0 and an insertion old_len 0, yet both starts are kept, since they say
// where the change stands in the other text. In an equal run the two lengths are the same.
struct Op {
  Kind kind;
  std::size_t old_start;
  std::size_t old_len;
  std::size_t new_start;
  std::size_t new_len;

  std::size_t old_end() const { return old_start + old_len; }
  std::size_t new_end() const { return new_start + new_len; }
  friend bool operator==(const Op&, const Op&) = default;
};

using Lines = std::span<const std::string_view>;

inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    // Keeps "\r\n" in one line: "a\r\nb\rc" gives "a\r\n", "b\r" and "c".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(text.substr(start, i + 1 - start));
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

struct Point {
  std::ptrdiff_t x;
  std::ptrdiff_t y;
};

// Both ranges non-empty, their first lines differ and their last lines too.
inline Point middle_snake(Lines a, Lines b) {
  const std::ptrdiff_t n = std::ssize(a);
  const std::ptrdiff_t m = std::ssize(b);
  const std::ptrdiff_t delta = n - m;
  const std::ptrdiff_t limit = (n + m + 1) / 2 + 1;
  // Diagonal k = x - y runs below zero, so it is stored at k + limit. The tables hold the furthest
  // x per diagonal, f from the start and r counted back from the end. A round extends its paths
  // from diagonals of the other parity, so one table serves all rounds.
  std::vector<std::ptrdiff_t> f(static_cast<std::size_t>(2 * limit + 1), 0);
  std::vector<std::ptrdiff_t> r(f.size(), 0);
  auto at = [limit](std::vector<std::ptrdiff_t>& table, std::ptrdiff_t k) -> std::ptrdiff_t& {
    return table[static_cast<std::size_t>(k + limit)];
  };
  auto line = [](Lines lines, std::ptrdiff_t i) { return lines[static_cast<std::size_t>(i)]; };
  auto choose = [&](std::vector<std::ptrdiff_t>& table, std::ptrdiff_t k, std::ptrdiff_t d) {
    // Coming from k + 1 inserts a line of b and leaves x; coming from k - 1 removes a line of a
    // and adds one to x. Round 0 reads the 0 stored at diagonal 1, which starts the search.
    if (k == -d || (k != d && at(table, k - 1) < at(table, k + 1))) return at(table, k + 1);
    return at(table, k - 1) + 1;
  };
  for (std::ptrdiff_t d = 0; d <= (n + m + 1) / 2; ++d) {
    for (std::ptrdiff_t k = d; k >= -d; k -= 2) {
      std::ptrdiff_t x = choose(f, k, d);
      std::ptrdiff_t y = x - k;
      const Point start{x, y};
      while (x < n && y < m && line(a, x) == line(b, y)) ++x, ++y;
      at(f, k) = x;
      // With an odd delta the paths meet in the forward half. Forward diagonal k is backward
      // diagonal delta - k, and the backward table is still one round behind, hence d - 1.
      if (delta % 2 != 0 && std::abs(k - delta) <= d - 1 && x + at(r, delta - k) >= n) {
        // This is the point before the equal lines just passed; solve finds them again as the
        // prefix of the lower part.
        return start;
      }
    }
    for (std::ptrdiff_t k = d; k >= -d; k -= 2) {
      std::ptrdiff_t x = choose(r, k, d);
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && line(a, n - 1 - x) == line(b, m - 1 - y)) ++x, ++y;
      at(r, k) = x;
      // The forward table has already finished round d, so here the bound is d itself.
      if (delta % 2 == 0 && std::abs(k - delta) <= d && x + at(f, delta - k) >= n) {
        return Point{n - x, m - y};
      }
    }
  }
  std::abort();
}

// Lines [a0, a1) of the old text against [b0, b1) of the new one.
inline void solve(Lines a, Lines b, std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1,
                  std::vector<Op>& ops) {
  std::size_t prefix = 0;
  while (a0 + prefix < a1 && b0 + prefix < b1 && a[a0 + prefix] == b[b0 + prefix]) ++prefix;
  if (prefix > 0) ops.push_back({Kind::equal, a0, prefix, b0, prefix});
  a0 += prefix;
  b0 += prefix;
  std::size_t suffix = 0;
  // a0 and b0 are already past the prefix, so no line counts twice: "x", "x" against "x" gives a
  // prefix of 1, no suffix and one removal.
  while (a1 - suffix > a0 && b1 - suffix > b0 && a[a1 - suffix - 1] == b[b1 - suffix - 1]) {
    ++suffix;
  }
  a1 -= suffix;
  b1 -= suffix;
  if (a0 == a1 && b0 < b1) ops.push_back({Kind::insert, a0, 0, b0, b1 - b0});
  if (b0 == b1 && a0 < a1) ops.push_back({Kind::remove, a0, a1 - a0, b0, 0});
  if (a0 < a1 && b0 < b1) {
    // Both ranges are non-empty here, and stripping prefix and suffix left their first and last
    // lines different, as middle_snake requires.
    const Point split = middle_snake(a.subspan(a0, a1 - a0), b.subspan(b0, b1 - b0));
    const std::size_t sx = a0 + static_cast<std::size_t>(split.x);
    const std::size_t sy = b0 + static_cast<std::size_t>(split.y);
    solve(a, b, a0, sx, b0, sy, ops);
    solve(a, b, sx, a1, sy, b1, ops);
  }
  // Pushed after both halves to keep the script in text order; a1 and b1 are by now the start of
  // the suffix.
  if (suffix > 0) ops.push_back({Kind::equal, a1, suffix, b1, suffix});
}

// The raw edit script, equal runs left as the recursion emits them.
inline std::vector<Op> edit_script(Lines a, Lines b) {
  std::vector<Op> ops;
  solve(a, b, 0, a.size(), 0, b.size(), ops);
  return ops;
}

// Moves removals first, then insertions: each goes up as far as equal text allows, then down,
// joining changes of its own kind on the way. A change can slide when the lines it gives up at one
// end match those it takes in at the other, so the script still yields the same new text. run
// moves the list out, so it serves once per object.
class Compaction {
 public:
  Compaction(std::vector<Op> ops, Lines a, Lines b) : ops_(std::move(ops)), a_(a), b_(b) {}

  std::vector<Op> run() {
    for (Kind kind : {Kind::remove, Kind::insert}) {
      for (std::size_t i = 0; i < ops_.size(); ++i) {
        if (ops_[i].kind != kind) continue;
        i = move_down(move_up(i));
      }
    }
    return std::move(ops_);
  }

 private:
  // The change's own text: the old one for a removal, the new one for an
  // insertion; an equal run beside it is read in the same text.
  std::string_view line(const Op& change, const Op& op, std::size_t i) const {
    return change.kind == Kind::remove ? a_[op.old_start + i] : b_[op.new_start + i];
  }
  static std::size_t size(const Op& op) { return std::max(op.old_len, op.new_len); }
  static void shift(Op& op, std::ptrdiff_t by) {
    op.old_start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(op.old_start) + by);
    op.new_start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(op.new_start) + by);
  }
  static void grow(Op& equal, std::ptrdiff_t by) {
    equal.old_len = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(equal.old_len) + by);
    equal.new_len = equal.old_len;
  }

  std::size_t move_up(std::size_t i) {
    while (i > 0) {
      Op& change = ops_[i];
      Op& above = ops_[i - 1];
      if (above.kind == Kind::equal) {
        std::size_t count = 0;
        while (count < std::min(size(change), size(above)) &&
               line(change, change, size(change) - 1 - count) ==
                   line(change, above, size(above) - 1 - count)) {
          ++count;
        }
        if (count == 0) break;
        const auto by = static_cast<std::ptrdiff_t>(count);
        shift(change, -by);
        grow(above, -by);
        if (i + 1 < ops_.size() && ops_[i + 1].kind == Kind::equal) {
          shift(ops_[i + 1], -by);
          grow(ops_[i + 1], by);
        } else {
          ops_.insert(ops_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      Op{Kind::equal, change.old_end(), count, change.new_end(), count});
        }
        // The insert may have moved the elements, so the run above is looked up again by index.
        if (ops_[i - 1].old_len == 0) {
          ops_.erase(ops_.begin() + static_cast<std::ptrdiff_t>(i) - 1);
          --i;
        }
      } else if (above.kind == change.kind) {
        change.old_start = above.old_start;
        change.new_start = above.new_start;
        change.old_len += above.old_len;
        change.new_len += above.new_len;
        ops_.erase(ops_.begin() + static_cast<std::ptrdiff_t>(i) - 1);
        --i;
      } else {
        // A removal and an insertion touch different texts, so they can change places: an
        // insertion of 2 at (5, 7) and a removal of 3 at (5, 9) become the removal at (5, 7) and
        // the insertion at (8, 7).
        change.old_start = above.old_start;
        change.new_start = above.new_start;
        above.old_start = change.old_end();
        above.new_start = change.new_end();
        std::swap(ops_[i - 1], ops_[i]);
        --i;
      }
    }
    return i;
  }

  std::size_t move_down(std::size_t i) {
    while (i + 1 < ops_.size()) {
      Op& change = ops_[i];
      Op& below = ops_[i + 1];
      if (below.kind == Kind::equal) {
        std::size_t count = 0;
        while (count < std::min(size(change), size(below)) &&
               line(change, change, count) == line(change, below, count)) {
          ++count;
        }
        if (count == 0) break;
        const auto by = static_cast<std::ptrdiff_t>(count);
        // Built before the shift, because the lines passed over now lie where the change began.
        const Op passed{Kind::equal, change.old_start, count, change.new_start, count};
        shift(change, by);
        shift(below, by);
        grow(below, -by);
        const bool below_empty = below.old_len == 0;
        if (below_empty) ops_.erase(ops_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        if (i > 0 && ops_[i - 1].kind == Kind::equal) {
          // The run above ends where the change began, so a greater length is enough.
          grow(ops_[i - 1], by);
        } else {
          ops_.insert(ops_.begin() + static_cast<std::ptrdiff_t>(i), passed);
          ++i;
        }
      } else if (below.kind == change.kind) {
        change.old_len += below.old_len;
        change.new_len += below.new_len;
        ops_.erase(ops_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      } else {
        below.old_start = change.old_start;
        below.new_start = change.new_start;
        change.old_start = below.old_end();
        change.new_start = below.new_end();
        std::swap(ops_[i], ops_[i + 1]);
        ++i;
      }
    }
    return i;
  }

  std::vector<Op> ops_;
  Lines a_;
  Lines b_;
};

// Neighbouring removals and insertions become one replacement; neighbouring
// equal runs one run.
inline std::vector<Op> merge_replacements(const std::vector<Op>& ops) {
  std::vector<Op> result;
  for (std::size_t i = 0; i < ops.size();) {
    if (ops[i].kind == Kind::equal) {
      if (!result.empty() && result.back().kind == Kind::equal) {
        result.back().old_len += ops[i].old_len;
        result.back().new_len += ops[i].new_len;
      } else {
        result.push_back(ops[i]);
      }
      ++i;
      continue;
    }
    // Neighbours touch, so the first starts and the summed lengths cover the whole group; a sum of
    // zero makes it a plain removal or insertion.
    Op change{Kind::replace, ops[i].old_start, 0, ops[i].new_start, 0};
    for (; i < ops.size() && ops[i].kind != Kind::equal; ++i) {
      change.old_len += ops[i].old_len;
      change.new_len += ops[i].new_len;
    }
    if (change.new_len == 0) change.kind = Kind::remove;
    if (change.old_len == 0) change.kind = Kind::insert;
    result.push_back(change);
  }
  return result;
}

inline std::vector<std::vector<Op>> hunks(std::vector<Op> ops) {
  constexpr std::size_t context = 3;
  auto first = [](Op op, std::size_t count) {
    op.old_len = op.new_len = std::min(op.old_len, count);
    return op;
  };
  auto last = [](Op op, std::size_t count) {
    const std::size_t skip = op.old_len - std::min(op.old_len, count);
    return Op{Kind::equal, op.old_start + skip, op.old_len - skip, op.new_start + skip,
              op.old_len - skip};
  };
  if (ops.empty()) return {};
  if (ops.front().kind == Kind::equal) ops.front() = last(ops.front(), context);
  if (ops.back().kind == Kind::equal) ops.back() = first(ops.back(), context);
  std::vector<std::vector<Op>> result;
  std::vector<Op> current;
  for (const Op& op : ops) {
    // A run of 7 equal lines gives 3 to this hunk, drops 1 and gives 3 to the next; a run of 6
    // stays whole and holds the hunk together.
    if (op.kind == Kind::equal && op.old_len > 2 * context) {
      current.push_back(first(op, context));
      result.push_back(current);
      current = {last(op, context)};
    } else {
      current.push_back(op);
    }
  }
  // Equal texts leave a single equal run, which makes no hunk.
  if (!current.empty() && !(current.size() == 1 && current[0].kind == Kind::equal)) {
    result.push_back(current);
  }
  return result;
}

// Line numbers count from 1, but an empty range names the line before it: start 4 gives "5,3" for
// length 3, "5" for length 1 and "4,0" for length 0.
inline std::string range(std::size_t start, std::size_t length) {
  if (length == 1) return std::to_string(start + 1);
  if (length == 0) return std::to_string(start) + ",0";
  return std::to_string(start + 1) + "," + std::to_string(length);
}

inline std::string render_pull_diff(std::string_view name, std::string_view old_text,
                                    std::string_view new_text) {
  const std::vector<std::string_view> a = split_lines(old_text);
  const std::vector<std::string_view> b = split_lines(new_text);
  const std::vector<std::vector<Op>> grouped =
      hunks(merge_replacements(Compaction(edit_script(a, b), a, b).run()));
  if (grouped.empty()) return {};
  std::string out = "--- " + std::string(name) + "\n+++ " + std::string(name) + " (pulled)\n";
  auto write = [&out](char mark, std::string_view line) {
    out += mark;
    out += line;
    // split_lines gives no empty line, so back() has a character to read.
    if (line.back() != '\n' && line.back() != '\r') out += "\n\\ No newline at end of file\n";
  };
  for (const std::vector<Op>& hunk : grouped) {
    out += "@@ -" + range(hunk.front().old_start, hunk.back().old_end() - hunk.front().old_start) +
           " +" + range(hunk.front().new_start, hunk.back().new_end() - hunk.front().new_start) +
           " @@\n";
    for (const Op& op : hunk) {
      if (op.kind == Kind::equal) {
        for (std::size_t i = 0; i < op.old_len; ++i) write(' ', a[op.old_start + i]);
        continue;
      }
      for (std::size_t i = 0; i < op.old_len; ++i) write('-', a[op.old_start + i]);
      for (std::size_t i = 0; i < op.new_len; ++i) write('+', b[op.new_start + i]);
    }
  }
  return out;
}

}  // namespace tarnhold::reference_diff
