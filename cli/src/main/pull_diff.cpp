/*
 * Turns two texts into a unified diff. Lines of both texts become integers through one shared
 * table, and a divide-and-conquer search finds a shortest script of removals, insertions and equal
 * runs over these numbers. The script is then compacted by sliding changes through equal runs,
 * merged so that a removal next to an insertion becomes a replacement, cut into hunks with three
 * lines of context, and printed. The order matters: merging works on the changes that compaction
 * has gathered, and grouping relies on merging to leave no two equal runs side by side.
 */
#include "main/pull_diff.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <optional>

#include "common/fatal.hpp"

namespace tarnhold {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;

std::uint64_t load_word(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The bytes of `word` that are a line feed or a carriage return, as their
// high bits; the lowest set bit is exact.
std::uint64_t line_end_bytes(std::uint64_t word) {
  // The xor turns a matching byte into zero, and subtracting one from a zero byte borrows into its
  // high bit. The borrow can also mark a 0x01 byte just above a real match, so marks after the
  // lowest one are unreliable.
  const std::uint64_t feeds = word ^ (kOnes * '\n');
  const std::uint64_t returns = word ^ (kOnes * '\r');
  return ((feeds - kOnes) & ~feeds & kHighs) | ((returns - kOnes) & ~returns & kHighs);
}

// Where the line that starts at `at` ends, past its line end.
std::size_t line_end(std::string_view text, std::size_t at) {
  const char* data = text.data();
  // The lowest mark is the earliest byte in memory only on a little-endian machine; elsewhere the
  // byte loop below does the whole scan.
  if constexpr (std::endian::native == std::endian::little) {
    while (at + sizeof(std::uint64_t) <= text.size()) {
      const std::uint64_t found = line_end_bytes(load_word(data + at));
      if (found != 0) {
        // A mark at bit 23 gives 23 / 8 = 2, the third byte, where the byte loop below stops at
        // once.
        at += static_cast<std::size_t>(std::countr_zero(found)) / 8;
        break;
      }
      at += sizeof(std::uint64_t);
    }
  }
  while (at < text.size() && data[at] != '\n' && data[at] != '\r') ++at;
  if (at == text.size()) return at;
  // A carriage return with a line feed counts as one line end. For "ab\r\ncd" from 0 the scan
  // stops at 2, steps to 3 and returns 4.
  if (data[at] == '\r' && at + 1 < text.size() && data[at + 1] == '\n') ++at;
  return at + 1;
}

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 29);
}

std::uint64_t line_hash(const char* data, std::size_t size) {
  // Starting from the size separates lines that differ only in trailing zero bytes, which the
  // zero-padded tail below would otherwise make alike.
  std::uint64_t hash = mix(0, size);
  for (; size >= sizeof(std::uint64_t); data += 8, size -= 8) hash = mix(hash, load_word(data));
  if (size > 0) {
    std::uint64_t tail = 0;
    std::memcpy(&tail, data, size);
    hash = mix(hash, tail);
  }
  hash *= kMultiplier;
  // The table's index takes the low bits, its tag the high ones.
  return hash ^ (hash >> 32);
}

// Gives equal lines equal numbers through an open-addressing table of
// (hash tag, number) slots, so that the diff compares integers and a line
// is read whole only when its hash matches another's.
class LineInterner {
 public:
  // The slot count must stay a power of two, as doubling keeps it, because the index is taken with
  // a mask. Zero marks a free slot.
  LineInterner() : slots_(1024, 0) {}

  // Both texts must go through the same interner for their numbers to be comparable, and must
  // outlive it, since it keeps pointers into them. `starts` gets one entry more than `ids`, so
  // that the last line has an end too.
  void add(std::string_view text, DiffLines& lines, std::uint8_t side) {
    lines.text = text;
    // Generous, since untouched capacity costs nothing: few lines are
    // shorter than eight bytes.
    lines.starts.reserve(text.size() / 8 + 2);
    lines.ids.reserve(text.size() / 8 + 1);
    std::array<Pending, kBatch> batch;
    for (std::size_t at = 0; at < text.size();) {
      // Hashing a batch ahead lets the table's cache misses overlap.
      std::size_t count = 0;
      for (; count < kBatch && at < text.size(); ++count) {
        const std::size_t end = line_end(text, at);
        const std::uint64_t hash = line_hash(text.data() + at, end - at);
        // Merely a hint: if an earlier line of the batch makes the table grow, this address is
        // stale, but `intern` computes its index afresh.
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
        batch[count] = Pending{at, end - at, hash};
        at = end;
      }
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t id = intern(text.data() + batch[i].start, batch[i].size, batch[i].hash);
        if ((sides_[id] & side) == 0) {
          sides_[id] |= side;
          if (sides_[id] == kBothSides) shared_ = true;
        }
        lines.starts.push_back(batch[i].start);
        lines.ids.push_back(id);
      }
    }
    lines.starts.push_back(text.size());
  }

  bool shared() const { return shared_; }

  static constexpr std::uint8_t kOld = 1;
  static constexpr std::uint8_t kNew = 2;

 private:
  static constexpr std::uint8_t kBothSides = kOld | kNew;
  static constexpr std::size_t kBatch = 16;

  struct Pending {
    std::size_t start;
    std::size_t size;
    std::uint64_t hash;
  };

  struct Distinct {
    const char* data;
    std::size_t size;
    std::uint64_t hash;
  };

  // The low half holds id + 1, so that number 0 does not look like a free slot: hash
  // 0x123456789ABCDEF0 with id 0 gives 0x1234567800000001.
  static std::uint64_t slot(std::uint64_t hash, std::uint32_t id) {
    return (hash & 0xFFFFFFFF00000000) | (static_cast<std::uint64_t>(id) + 1);
  }

  // Returns the number of an equal line or assigns the next one. Probing ends at a free slot,
  // which exists because at most half the slots are filled.
  std::uint32_t intern(const char* data, std::size_t size, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint64_t entry = slots_[i];
      if (entry == 0) break;
      if ((entry ^ hash) >> 32 != 0) continue;
      const auto id = static_cast<std::uint32_t>((entry & 0xFFFFFFFF) - 1);
      const Distinct& line = distinct_[id];
      if (line.size == size && std::memcmp(line.data, data, size) == 0) return id;
    }
    // Keeps id + 1 within the 32 bits a slot has for it.
    if (distinct_.size() >= 0xFFFFFFFE) fatal_internal_error("the line diff has too many lines");
    const auto id = static_cast<std::uint32_t>(distinct_.size());
    distinct_.push_back(Distinct{data, size, hash});
    sides_.push_back(0);
    // The new line is already in `distinct_`, so `grow` places it with the others and a further
    // `place` would duplicate it. With 1024 slots, the 513th distinct line triggers the doubling.
    if (2 * distinct_.size() > slots_.size()) {
      grow();
    } else {
      place(slot(hash, id), hash);
    }
    return id;
  }

  void place(std::uint64_t entry, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = entry;
  }

  void grow() {
    // Rebuilt from the full hashes in `distinct_`, because a slot keeps only the upper half while
    // its position comes from the low bits.
    slots_.assign(slots_.size() * 2, 0);
    for (std::uint32_t id = 0; id < distinct_.size(); ++id) {
      place(slot(distinct_[id].hash, id), distinct_[id].hash);
    }
  }

  std::vector<std::uint64_t> slots_;
  std::vector<Distinct> distinct_;
  std::vector<std::uint8_t> sides_;
  bool shared_ = false;
};

}  // namespace

InternedTexts intern_lines(std::string_view old_text, std::string_view new_text) {
  InternedTexts result;
  LineInterner interner;
  interner.add(old_text, result.old_lines, LineInterner::kOld);
  interner.add(new_text, result.new_lines, LineInterner::kNew);
  result.share_a_line = interner.shared();
  return result;
}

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
  // Makes diagonals -limit to limit + 1 addressable and keeps earlier values. Diagonal k sits at
  // index k + limit_, so growing shifts the contents by grown - limit_. The first cover(1) picks
  // max(1, 2 * -1 + 16) = 14, which gives 30 entries.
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
    // A new stamp voids the marks of earlier calls without clearing them. When the counter wraps
    // to 0, the value of unmarked entries, the table is wiped and counting restarts at 1.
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
  // An odd delta ends in the forward pass. For n = 2 and m = 1, d, k and x are all 2, so the split
  // is (2, 0): a pure removal, then a pure insertion.
  if (delta % 2 != 0) {
    const Index d = (n + m + 1) / 2;
    const Index k = delta > 0 ? d : delta + d - 1;
    const Index x = (d + k) / 2;
    return Point{x, x - k};
  }
  // An even delta ends in the backward pass, whose x counts from the end, hence the subtraction.
  // For n = 3 and m = 1, d, k and x are all 2 and the split is (1, 1).
  const Index d = (n + m) / 2;
  const Index k = delta >= 0 ? d : delta + d;
  const Index x = (d + k) / 2;
  return Point{n - x, m - (x - k)};
}

struct Split {
  Point point;
  bool no_shared_line;  // and so neither part has one
};

// Searches from both ends at once, one more edit per round, and splits where the two fronts meet.
// The tables are reused between searches without clearing: apart from the seeds at diagonal 1, a
// round reads only entries that the same search has written.
class MiddleSnake {
 public:
  // The split point of two non-empty ranges whose first lines differ and
  // whose last lines differ.
  Split find(Lines old_lines, Lines new_lines) {
    const Index n = static_cast<Index>(old_lines.size());
    const Index m = static_cast<Index>(new_lines.size());
    const Index delta = n - m;
    // The edit distance has the parity of n - m. If odd, the fronts meet in the forward pass,
    // against the backward values of the previous round; if even, in the backward pass, against
    // the forward values of the same round.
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
        // Taken before equal lines are followed, so the split lies at the head of the snake and
        // its equal run opens the second part, where `solve` trims it as a prefix. The backward
        // pass also returns the head.
        const Point start{x, y};
        while (x < n && y < m && old_lines[at(x)] == new_lines[at(y)]) ++x, ++y;
        forward_[k] = x;
        // The backward search knows this diagonal as delta - k and counts x from the end, so a sum
        // of n or more means the fronts have met. The distance test keeps the lookup to diagonals
        // written in the previous round.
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

  static Index next_x(DiagonalTable& table, Index k, Index d) {
    // Coming from diagonal k + 1 inserts a new line and keeps x; coming from k - 1 removes an old
    // line and adds one to x. The outermost diagonals have one neighbour to come from, and a tie
    // goes to the removal, which gets further.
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
  // Trims equal lines at both ends, as `MiddleSnake::find` requires, then emits a single change or
  // splits the rest. For old {1, 2, 3} and new {1, 4, 3} it emits the equal 1, sets the equal 3
  // aside and splits {2} against {4}.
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
      // Pushed before the parts of the split, so it is popped after them and the operations come
      // out in text order.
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
    // Checked before the conversion to unsigned. A split at either corner would push the same pair
    // again, and the loop in `build` would not end.
    const bool inside = point.x >= 0 && point.y >= 0 &&
                        static_cast<std::size_t>(point.x) <= old_len &&
                        static_cast<std::size_t>(point.y) <= new_len;
    const bool progresses =
        (point.x > 0 || point.y > 0) && (static_cast<std::size_t>(point.x) < old_len ||
                                         static_cast<std::size_t>(point.y) < new_len);
    if (!inside || !progresses) fatal_internal_error("the line diff split outside its ranges");
    const std::size_t old_split = pair.old_begin + static_cast<std::size_t>(point.x);
    const std::size_t new_split = pair.new_begin + static_cast<std::size_t>(point.y);
    // The second part goes first, so that the first part is on top of the stack and solved first.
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

namespace {

// Node 0 is a sentinel that closes the list into a ring: its next is the first operation and its
// prev the last, so linking needs no special case at the ends.
constexpr std::size_t kEnd = 0;

// The operations as a doubly linked list, so that sliding a change inserts
// and removes neighbours in constant time. A deque keeps references to nodes
// valid while nodes are added.
class Compactor {
 public:
  Compactor(const std::vector<DiffOp>& ops, Lines old_lines, Lines new_lines)
      : old_(old_lines), new_(new_lines) {
    nodes_.push_back(Node{equal_op(0, 0, 0), kEnd, kEnd});
    for (const DiffOp& op : ops) link_before(kEnd, op);
  }

  std::vector<DiffOp> run() {
    slide_all(DiffKind::remove);
    slide_all(DiffKind::insert);
    std::vector<DiffOp> result;
    // Follows the links rather than the deque, where unlinked nodes remain so that indices stay
    // valid.
    for (std::size_t i = nodes_[kEnd].next; i != kEnd; i = nodes_[i].next) {
      result.push_back(nodes_[i].op);
    }
    return result;
  }

 private:
  struct Node {
    DiffOp op;
    std::size_t prev;
    std::size_t next;
  };

  // Sliding up absorbs changes of the same kind above; sliding down then does so below and leaves
  // the change at its lowest place. A merge unlinks the neighbour, not `i`, so its next can still
  // be followed.
  void slide_all(DiffKind kind) {
    for (std::size_t i = nodes_[kEnd].next; i != kEnd; i = nodes_[i].next) {
      if (nodes_[i].op.kind != kind) continue;
      slide_up(i);
      slide_down(i);
    }
  }

  // A change can move up a line when its last line equals that of the equal run above. With old
  // {1, 2, 2} and new {1, 2}, a removal at old index 2 moves to index 1, and the 2 at index 2
  // becomes equal.
  void slide_up(std::size_t c) {
    DiffOp& change = nodes_[c].op;
    while (nodes_[c].prev != kEnd) {
      const std::size_t p = nodes_[c].prev;
      DiffOp& above = nodes_[p].op;
      if (above.kind == DiffKind::equal) {
        const std::size_t shift = common_tail(change, above);
        if (shift == 0) return;
        change.old_start -= shift;
        change.new_start -= shift;
        above.old_len -= shift;
        above.new_len -= shift;
        // Has to follow the move, since a new equal run starts where the change now ends.
        grow_equal_after(c, shift);
        if (above.old_len == 0) unlink(p);
      } else if (above.kind == change.kind) {
        change.old_start = above.old_start;
        change.new_start = above.new_start;
        change.old_len += above.old_len;
        change.new_len += above.new_len;
        unlink(p);
      } else {
        // Opposite kinds can swap because they take lines from different texts. A one-line
        // insertion at old 1, new 1 above a one-line removal at old 1, new 2 becomes the removal
        // at (1, 1), then the insertion at (2, 1).
        change.old_start = above.old_start;
        change.new_start = above.new_start;
        above.old_start = change.old_end();
        above.new_start = change.new_end();
        unlink(c);
        link_node_before(p, c);
      }
    }
  }

  void slide_down(std::size_t c) {
    DiffOp& change = nodes_[c].op;
    while (nodes_[c].next != kEnd) {
      const std::size_t n = nodes_[c].next;
      DiffOp& below = nodes_[n].op;
      if (below.kind == DiffKind::equal) {
        const std::size_t shift = common_head(change, below);
        if (shift == 0) return;
        // Has to precede the move, since a new equal run takes over the change's present start.
        grow_equal_before(c, shift);
        change.old_start += shift;
        change.new_start += shift;
        below.old_start += shift;
        below.new_start += shift;
        below.old_len -= shift;
        below.new_len -= shift;
        if (below.old_len == 0) unlink(n);
      } else if (below.kind == change.kind) {
        change.old_len += below.old_len;
        change.new_len += below.new_len;
        unlink(n);
      } else {
        below.old_start = change.old_start;
        below.new_start = change.new_start;
        // Read after `below` has moved into the change's place, so its end is where the change now
        // starts.
        change.old_start = below.old_end();
        change.new_start = below.new_end();
        unlink(c);
        link_node_before(nodes_[n].next, c);
      }
    }
  }

  // A change's lines and its neighbouring equal run lie in one text: the
  // old one for a removal, the new one for an insertion.
  Lines side(const DiffOp& change) const { return change.kind == DiffKind::remove ? old_ : new_; }
  static std::size_t start_in(const DiffOp& change, const DiffOp& op) {
    return change.kind == DiffKind::remove ? op.old_start : op.new_start;
  }
  // A removal has no new lines and an insertion no old ones, while an equal run has as many of
  // both, so the larger length fits all three.
  static std::size_t length(const DiffOp& op) { return std::max(op.old_len, op.new_len); }

  // Lines matching at the end of the change and of the equal run above it.
  std::size_t common_tail(const DiffOp& change, const DiffOp& above) const {
    const Lines lines = side(change);
    const std::size_t change_end = start_in(change, change) + length(change);
    const std::size_t above_end = start_in(change, above) + length(above);
    const std::size_t limit = std::min(length(change), length(above));
    std::size_t count = 0;
    while (count < limit && lines[change_end - 1 - count] == lines[above_end - 1 - count]) ++count;
    return count;
  }

  // Lines matching at the start of the change and of the equal run below it.
  std::size_t common_head(const DiffOp& change, const DiffOp& below) const {
    const Lines lines = side(change);
    const std::size_t change_start = start_in(change, change);
    const std::size_t below_start = start_in(change, below);
    const std::size_t limit = std::min(length(change), length(below));
    std::size_t count = 0;
    while (count < limit && lines[change_start + count] == lines[below_start + count]) ++count;
    return count;
  }

  // The lines a change slid up over become equal lines right after it.
  void grow_equal_after(std::size_t c, std::size_t count) {
    const DiffOp& change = nodes_[c].op;
    const std::size_t n = nodes_[c].next;
    if (n != kEnd && nodes_[n].op.kind == DiffKind::equal) {
      DiffOp& below = nodes_[n].op;
      below.old_start -= count;
      below.new_start -= count;
      below.old_len += count;
      below.new_len += count;
    } else {
      link_before(n, equal_op(change.old_end(), change.new_end(), count));
    }
  }

  // The lines a change slid down over become equal lines right before it.
  void grow_equal_before(std::size_t c, std::size_t count) {
    const DiffOp& change = nodes_[c].op;
    const std::size_t p = nodes_[c].prev;
    if (p != kEnd && nodes_[p].op.kind == DiffKind::equal) {
      nodes_[p].op.old_len += count;
      nodes_[p].op.new_len += count;
    } else {
      link_before(c, equal_op(change.old_start, change.new_start, count));
    }
  }

  void link_before(std::size_t position, const DiffOp& op) {
    nodes_.push_back(Node{op, kEnd, kEnd});
    link_node_before(position, nodes_.size() - 1);
  }

  void link_node_before(std::size_t position, std::size_t node) {
    const std::size_t before = nodes_[position].prev;
    nodes_[node].prev = before;
    nodes_[node].next = position;
    nodes_[before].next = node;
    nodes_[position].prev = node;
  }

  void unlink(std::size_t node) {
    nodes_[nodes_[node].prev].next = nodes_[node].next;
    nodes_[nodes_[node].next].prev = nodes_[node].prev;
  }

  Lines old_;
  Lines new_;
  std::deque<Node> nodes_;
};

}  // namespace

std::vector<DiffOp> compact_edit_script(const std::vector<DiffOp>& ops, Lines old_lines,
                                        Lines new_lines) {
  return Compactor(ops, old_lines, new_lines).run();
}

namespace {

// Holds changes back until an equal run, a replacement or the end arrives, then emits them as one
// operation, whichever of removal and insertion came first.
class ReplacementMerger {
 public:
  void add(const DiffOp& op) {
    switch (op.kind) {
      case DiffKind::equal:
        flush_changes();
        if (!result_.empty() && result_.back().kind == DiffKind::equal) {
          result_.back().old_len += op.old_len;
          result_.back().new_len += op.new_len;
        } else {
          result_.push_back(op);
        }
        return;
      case DiffKind::remove:
        extend(removed_, op);
        return;
      case DiffKind::insert:
        extend(inserted_, op);
        return;
      case DiffKind::replace:
        flush_changes();
        result_.push_back(op);
        return;
    }
  }

  std::vector<DiffOp> finish() {
    // Without this a change at the very end would be lost.
    flush_changes();
    return std::move(result_);
  }

 private:
  static void extend(std::optional<DiffOp>& pending, const DiffOp& op) {
    if (!pending) {
      pending = op;
      return;
    }
    // Adding lengths is enough: pending changes of one kind follow each other directly in their
    // text, so the first start stays right.
    pending->old_len += op.old_len;
    pending->new_len += op.new_len;
  }

  void flush_changes() {
    // Each range comes from the operation that has lines in that text: an insertion at old 1, new
    // 1 and a removal at old 1, new 2 become a replacement at (1, 1).
    if (removed_ && inserted_) {
      result_.push_back(DiffOp{DiffKind::replace, removed_->old_start, removed_->old_len,
                               inserted_->new_start, inserted_->new_len});
    } else if (removed_) {
      result_.push_back(*removed_);
    } else if (inserted_) {
      result_.push_back(*inserted_);
    }
    removed_.reset();
    inserted_.reset();
  }

  std::vector<DiffOp> result_;
  std::optional<DiffOp> removed_;
  std::optional<DiffOp> inserted_;
};

}  // namespace

std::vector<DiffOp> merge_replacements(const std::vector<DiffOp>& ops) {
  ReplacementMerger merger;
  for (const DiffOp& op : ops) merger.add(op);
  return merger.finish();
}

namespace {

struct DiffHunk {
  std::vector<DiffOp> ops;
};

DiffOp last_lines(const DiffOp& equal, std::size_t count) {
  // The last 3 lines of a run of 10 at old 5, new 7 skip 7 and begin at old 12, new 14. A run
  // shorter than `count` is kept whole.
  const std::size_t skipped = equal.old_len - std::min(equal.old_len, count);
  return equal_op(equal.old_start + skipped, equal.new_start + skipped, equal.old_len - skipped);
}

DiffOp first_lines(const DiffOp& equal, std::size_t count) {
  return equal_op(equal.old_start, equal.new_start, std::min(equal.old_len, count));
}

bool holds_no_change(const DiffHunk& hunk) {
  return hunk.ops.empty() || (hunk.ops.size() == 1 && hunk.ops[0].kind == DiffKind::equal);
}

// Groups the operations into hunks with `context` equal lines around the
// changes; equal runs longer than twice the context separate hunks.
// `ops` has no two adjacent equal runs.
std::vector<DiffHunk> group_hunks(std::vector<DiffOp> ops, std::size_t context) {
  if (ops.empty()) return {};
  // The outer runs have a change on one side at most, so they are cut to `context` lines, which
  // also keeps them from splitting a hunk below.
  if (ops.front().kind == DiffKind::equal) ops.front() = last_lines(ops.front(), context);
  if (ops.back().kind == DiffKind::equal) ops.back() = first_lines(ops.back(), context);

  std::vector<DiffHunk> hunks;
  DiffHunk current;
  for (const DiffOp& op : ops) {
    // With a context of 3, a run of 7 gives three lines to each neighbouring hunk and drops one,
    // while a run of 6 stays whole inside one hunk.
    if (op.kind == DiffKind::equal && op.old_len > 2 * context) {
      current.ops.push_back(first_lines(op, context));
      hunks.push_back(std::move(current));
      current.ops.assign(1, last_lines(op, context));
    } else {
      current.ops.push_back(op);
    }
  }
  // Equal texts leave a single equal run here, which makes no hunk.
  if (!holds_no_change(current)) hunks.push_back(std::move(current));
  return hunks;
}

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

// Printed line numbers count from 1, and a length of 1 is left out: start 4 gives "5" for one line
// and "5,2" for two. An empty range names the line before it, here "4,0".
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
    // The operations of a hunk follow each other without gaps, so the first start and the last end
    // give its full length, context included.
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
      // `LineInterner::add` records no empty line, and only a text's last line can lack a line
      // end. The line feed written first keeps the marker on a line of its own.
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
  // Without a change the result is empty, with no file header either.
  if (hunks.empty()) return {};

  DiffWriter writer(texts.old_lines, texts.new_lines);
  writer.text() += fmt::format("--- {}\n+++ {} (pulled)\n", name, name);
  for (const DiffHunk& hunk : hunks) writer.hunk(hunk);
  return std::move(writer.text());
}

}  // namespace tarnhold
