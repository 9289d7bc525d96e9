#include "main/pull_diff_script.hpp"

#include <algorithm>
#include <cstddef>

#include "common/fatal.hpp"

namespace tarnhold {
namespace {

using Index = std::ptrdiff_t;
using Lines = std::span<const std::uint32_t>;

struct Point {
  Index x;
  Index y;
};

// Furthest x values indexed by diagonal; grows with the search, since the
// edit distance rather than the texts' length bounds the diagonals visited.
class DiagonalTable {
 public:
  void cover(Index limit) {
    if (limit <= limit_) return;
    const Index grown = std::max(limit, 2 * limit_ + 16);
    std::vector<Index> values(static_cast<std::size_t>(2 * grown + 2), 0);
    std::copy(values_.begin(), values_.end(), values.begin() + (grown - limit_));
    values_ = std::move(values);
    limit_ = grown;
  }
  Index& operator[](Index k) { return values_[static_cast<std::size_t>(k + limit_)]; }

 private:
  Index limit_ = -1;
  std::vector<Index> values_;
};

// Whether two ranges share no line, by stamping the numbers of one.
class SharedLines {
 public:
  bool none(Lines old_lines, Lines new_lines) {
    if (++stamp_ == 0) {
      std::fill(stamps_.begin(), stamps_.end(), 0);
      stamp_ = 1;
    }
    for (std::uint32_t line : old_lines) {
      if (line >= stamps_.size()) stamps_.resize(std::size_t{line} + 1, 0);
      stamps_[line] = stamp_;
    }
    return std::none_of(new_lines.begin(), new_lines.end(), [this](std::uint32_t line) {
      return line < stamps_.size() && stamps_[line] == stamp_;
    });
  }

 private:
  std::vector<std::uint32_t> stamps_;
  std::uint32_t stamp_ = 0;
};

// Where the middle snake splits two ranges of n and m lines that share no
// line. No snake ever advances there, so the furthest x on diagonal k after
// d steps is (d + k) / 2 in either direction, and the search ends at the
// first diagonal, from the top, of the round that can first reach across.
Point split_without_shared_lines(Index n, Index m) {
  const Index delta = n - m;
  if (delta % 2 != 0) {
    const Index d = (n + m + 1) / 2;
    const Index k = delta > 0 ? d : delta + d - 1;
    const Index x = (d + k) / 2;
    return Point{x, x - k};
  }
  const Index d = (n + m) / 2;
  const Index k = delta >= 0 ? d : delta + d;
  const Index x = (d + k) / 2;
  return Point{n - x, m - (x - k)};
}

struct Split {
  Point point;
  bool no_shared_line;  // and so neither part has one
};

class MiddleSnake {
 public:
  // The split point of two non-empty ranges whose first lines differ and
  // whose last lines differ.
  Split find(Lines old_lines, Lines new_lines) {
    const Index n = static_cast<Index>(old_lines.size());
    const Index m = static_cast<Index>(new_lines.size());
    const Index delta = n - m;
    const bool odd = delta % 2 != 0;
    forward_.cover(1);
    backward_.cover(1);
    forward_[1] = 0;
    backward_[1] = 0;
    bool checked = false;
    for (Index d = 0; d <= (n + m + 1) / 2; ++d) {
      // Once the rounds made cost more than a look at every line, rule out
      // the ranges that share none: those take quadratic time to search.
      if (!checked && d * d >= n + m) {
        checked = true;
        if (shared_.none(old_lines, new_lines)) {
          return Split{split_without_shared_lines(n, m), true};
        }
      }
      forward_.cover(d + 1);
      backward_.cover(d + 1);
      for (Index k = d; k >= -d; k -= 2) {
        Index x = next_x(forward_, k, d);
        Index y = x - k;
        const Point start{x, y};
        while (x < n && y < m && old_lines[at(x)] == new_lines[at(y)]) ++x, ++y;
        forward_[k] = x;
        if (odd && distance(k, delta) <= d - 1 && x + backward_[delta - k] >= n) {
          return Split{start, false};
        }
      }
      for (Index k = d; k >= -d; k -= 2) {
        Index x = next_x(backward_, k, d);
        Index y = x - k;
        while (x < n && y < m && old_lines[at(n - 1 - x)] == new_lines[at(m - 1 - y)]) ++x, ++y;
        backward_[k] = x;
        if (!odd && distance(k, delta) <= d && x + forward_[delta - k] >= n) {
          return Split{Point{n - x, m - y}, false};
        }
      }
    }
    fatal_internal_error("the line diff found no middle snake");
  }

 private:
  static std::size_t at(Index i) { return static_cast<std::size_t>(i); }
  static Index distance(Index a, Index b) { return a > b ? a - b : b - a; }

  // Adds one edit to the neighbour that reaches further: from k + 1 it takes a new line and keeps
  // x, from k - 1 it takes an old line. At k = -d or k = d the outer neighbour has not been
  // reached in this search, so it is not read.
  static Index next_x(DiagonalTable& table, Index k, Index d) {
    if (k == -d || (k != d && table[k - 1] < table[k + 1])) return table[k + 1];
    return table[k - 1] + 1;
  }

  DiagonalTable forward_;
  DiagonalTable backward_;
  SharedLines shared_;
};

// A pair of ranges still to solve, or an equal run set aside until the pair
// it closes has been solved.
struct Task {
  bool is_equal;
  bool no_shared_line;
  std::size_t old_begin;
  std::size_t old_end;
  std::size_t new_begin;
  std::size_t new_end;
};

class ScriptBuilder {
 public:
  ScriptBuilder(Lines old_lines, Lines new_lines) : old_(old_lines), new_(new_lines) {}

  std::vector<DiffOp> build() {
    // An explicit stack rather than recursion, whatever the texts.
    tasks_.push_back(Task{false, false, 0, old_.size(), 0, new_.size()});
    while (!tasks_.empty()) {
      Task task = tasks_.back();
      tasks_.pop_back();
      if (task.is_equal) {
        ops_.push_back(equal_op(task.old_begin, task.new_begin, task.old_end - task.old_begin));
      } else {
        solve(task);
      }
    }
    return std::move(ops_);
  }

 private:
  void solve(Task pair) {
    std::size_t prefix = 0;
    while (pair.old_begin + prefix < pair.old_end && pair.new_begin + prefix < pair.new_end &&
           old_[pair.old_begin + prefix] == new_[pair.new_begin + prefix]) {
      ++prefix;
    }
    if (prefix > 0) ops_.push_back(equal_op(pair.old_begin, pair.new_begin, prefix));
    pair.old_begin += prefix;
    pair.new_begin += prefix;

    std::size_t suffix = 0;
    while (pair.old_end - suffix > pair.old_begin && pair.new_end - suffix > pair.new_begin &&
           old_[pair.old_end - suffix - 1] == new_[pair.new_end - suffix - 1]) {
      ++suffix;
    }
    pair.old_end -= suffix;
    pair.new_end -= suffix;
    if (suffix > 0) {
      tasks_.push_back(Task{true, false, pair.old_end, pair.old_end + suffix, pair.new_end,
                            pair.new_end + suffix});
    }

    const std::size_t old_len = pair.old_end - pair.old_begin;
    const std::size_t new_len = pair.new_end - pair.new_begin;
    if (old_len == 0 && new_len == 0) return;
    if (new_len == 0) {
      ops_.push_back(remove_op(pair.old_begin, old_len, pair.new_begin));
      return;
    }
    if (old_len == 0) {
      ops_.push_back(insert_op(pair.old_begin, pair.new_begin, new_len));
      return;
    }
    split(pair, old_len, new_len);
  }

  void split(const Task& pair, std::size_t old_len, std::size_t new_len) {
    Split found{};
    if (pair.no_shared_line) {
      found = Split{
          split_without_shared_lines(static_cast<Index>(old_len), static_cast<Index>(new_len)),
          true};
    } else {
      found =
          snake_.find(old_.subspan(pair.old_begin, old_len), new_.subspan(pair.new_begin, new_len));
    }
    const Point point = found.point;
    const bool inside = point.x >= 0 && point.y >= 0 &&
                        static_cast<std::size_t>(point.x) <= old_len &&
                        static_cast<std::size_t>(point.y) <= new_len;
    const bool progresses =
        (point.x > 0 || point.y > 0) && (static_cast<std::size_t>(point.x) < old_len ||
                                         static_cast<std::size_t>(point.y) < new_len);
    if (!inside || !progresses) fatal_internal_error("the line diff split outside its ranges");
    const std::size_t old_split = pair.old_begin + static_cast<std::size_t>(point.x);
    const std::size_t new_split = pair.new_begin + static_cast<std::size_t>(point.y);
    tasks_.push_back(
        Task{false, found.no_shared_line, old_split, pair.old_end, new_split, pair.new_end});
    tasks_.push_back(
        Task{false, found.no_shared_line, pair.old_begin, old_split, pair.new_begin, new_split});
  }

  Lines old_;
  Lines new_;
  MiddleSnake snake_;
  std::vector<Task> tasks_;
  std::vector<DiffOp> ops_;
};

}  // namespace

std::vector<DiffOp> shortest_edit_script(Lines old_lines, Lines new_lines) {
  return ScriptBuilder(old_lines, new_lines).build();
}

}  // namespace tarnhold
