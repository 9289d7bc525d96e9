/*
 * Computes a shortest line diff by cutting pairs of ranges in two at a point on a shortest path
 * until the pieces are trivial. The builder strips equal lines from both ends of a pair, emits a
 * one-sided remainder directly and asks the snake search for a cut when both sides still have
 * lines. Waiting work sits on a stack, pushed so that operations come out in text order. One set
 * of search tables, sized for the whole input, serves the searches of a build.
 */
#include "main/pull_diff_script.hpp"

#include <cstddef>

#include "common/fatal.hpp"

namespace tarnhold {
namespace {

using Index = std::ptrdiff_t;

struct Point {
  Index x;
  Index y;
};

// A table of furthest x values indexed by diagonal, from -limit to limit + 1.
class DiagonalTable {
 public:
  explicit DiagonalTable(Index limit)
      : offset_(limit), values_(static_cast<std::size_t>(2 * limit + 2), 0) {}
  Index& operator[](Index k) { return values_[static_cast<std::size_t>(k + offset_)]; }

 private:
  Index offset_;
  std::vector<Index> values_;
};

// Searches from both corners at once, where diagonal k holds the points with x - y = k. Backward x
// and y count from the ends, so forward diagonal k is backward diagonal delta - k.
template <class Line>
class MiddleSnake {
 public:
  // `lines` bounds the two ranges' total length for every search made.
  explicit MiddleSnake(std::size_t lines)
      : forward_(static_cast<Index>((lines + 1) / 2)),
        backward_(static_cast<Index>((lines + 1) / 2)) {}

  // The split point of two non-empty ranges whose first lines differ and
  // whose last lines differ.
  Point find(std::span<const Line> old_lines, std::span<const Line> new_lines) {
    const Index n = static_cast<Index>(old_lines.size());
    const Index m = static_cast<Index>(new_lines.size());
    const Index delta = n - m;
    const bool odd = delta % 2 != 0;
    // Round 0 reads diagonal 1. Nothing else needs clearing between searches: a later round d
    // reads only diagonals that its round d - 1 has written.
    forward_[1] = 0;
    backward_[1] = 0;
    // Example with one old line against a different new line: round 0 finds no overlap. In round 1
    // the backward pass at k = 1 has x = 1 and forward_[-1] is 0, so 1 + 0 >= 1 returns (0, 1),
    // which puts the insertion before the removal.
    for (Index d = 0; d <= (n + m + 1) / 2; ++d) {
      for (Index k = d; k >= -d; k -= 2) {
        Index x = next_x(forward_, k, d);
        Index y = x - k;
        const Point start{x, y};
        while (x < n && y < m && old_lines[at(x)] == new_lines[at(y)]) ++x, ++y;
        forward_[k] = x;
        // The edit distance has the parity of delta, so an odd total 2d - 1 is met here and an
        // even 2d in the backward pass. The distance test comes first because it keeps the index
        // on a diagonal that the other search has filled.
        if (odd && distance(k, delta) <= d - 1 && x + backward_[delta - k] >= n) return start;
      }
      for (Index k = d; k >= -d; k -= 2) {
        Index x = next_x(backward_, k, d);
        Index y = x - k;
        while (x < n && y < m && old_lines[at(n - 1 - x)] == new_lines[at(m - 1 - y)]) ++x, ++y;
        backward_[k] = x;
        if (!odd && distance(k, delta) <= d && x + forward_[delta - k] >= n) {
          return Point{n - x, m - y};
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
};

// A pair of ranges still to solve, or an equal run set aside until the pair
// it closes has been solved.
struct Task {
  bool is_equal;
  std::size_t old_begin;
  std::size_t old_end;
  std::size_t new_begin;
  std::size_t new_end;
};

template <class Line>
class ScriptBuilder {
 public:
  ScriptBuilder(std::span<const Line> old_lines, std::span<const Line> new_lines)
      : old_(old_lines), new_(new_lines), snake_(old_lines.size() + new_lines.size()) {}

  std::vector<DiffOp> build() {
    // An explicit stack: the recursion can be as deep as the edit distance.
    tasks_.push_back(Task{false, 0, old_.size(), 0, new_.size()});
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
  // The prefix is emitted at once because whatever precedes the pair is already out; the suffix
  // has to wait on the stack below the pair's halves.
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
    // Stopping at the advanced begins keeps a line from matching twice: `a` against `a a` gives
    // prefix 1, suffix 0 and one inserted line.
    while (pair.old_end - suffix > pair.old_begin && pair.new_end - suffix > pair.new_begin &&
           old_[pair.old_end - suffix - 1] == new_[pair.new_end - suffix - 1]) {
      ++suffix;
    }
    pair.old_end -= suffix;
    pair.new_end -= suffix;
    if (suffix > 0) {
      tasks_.push_back(
          Task{true, pair.old_end, pair.old_end + suffix, pair.new_end, pair.new_end + suffix});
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
    const Point point =
        snake_.find(old_.subspan(pair.old_begin, old_len), new_.subspan(pair.new_begin, new_len));
    const bool inside = point.x >= 0 && point.y >= 0 &&
                        static_cast<std::size_t>(point.x) <= old_len &&
                        static_cast<std::size_t>(point.y) <= new_len;
    const bool progresses =
        (point.x > 0 || point.y > 0) && (static_cast<std::size_t>(point.x) < old_len ||
                                         static_cast<std::size_t>(point.y) < new_len);
    // A cut at either corner would push the same pair again, and the loop in build() would not
    // end.
    if (!inside || !progresses) fatal_internal_error("the line diff split outside its ranges");
    const std::size_t old_split = pair.old_begin + static_cast<std::size_t>(point.x);
    const std::size_t new_split = pair.new_begin + static_cast<std::size_t>(point.y);
    // The second half goes in first, so that the first half is popped and emitted before it.
    tasks_.push_back(Task{false, old_split, pair.old_end, new_split, pair.new_end});
    tasks_.push_back(Task{false, pair.old_begin, old_split, pair.new_begin, new_split});
  }

  std::span<const Line> old_;
  std::span<const Line> new_;
  MiddleSnake<Line> snake_;
  std::vector<Task> tasks_;
  std::vector<DiffOp> ops_;
};

}  // namespace

template <class Line>
std::vector<DiffOp> shortest_edit_script(std::span<const Line> old_lines,
                                         std::span<const Line> new_lines) {
  return ScriptBuilder<Line>(old_lines, new_lines).build();
}

template std::vector<DiffOp> shortest_edit_script(std::span<const std::string_view>,
                                                  std::span<const std::string_view>);
template std::vector<DiffOp> shortest_edit_script(std::span<const std::uint32_t>,
                                                  std::span<const std::uint32_t>);

}  // namespace tarnhold
