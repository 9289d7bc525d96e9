/*
 * Moves the changes of an edit script to settled places without altering what the script does.
 * compact_edit_script builds a Compactor for the one call: its constructor copies the operations
 * into a linked list, run slides the removals and then the insertions, and the list is read back
 * in order. A slide trades lines between a change and the equal runs beside it, and keeps
 * neighbours contiguous in both texts.
 */
#include "main/pull_diff_compact.hpp"

#include <algorithm>
#include <deque>

namespace tarnhold {
namespace {

// The sentinel's index, standing for both ends of the ring: its next is the first operation and
// its prev the last, so linking at an end needs no special case.
constexpr std::size_t kEnd = 0;

// The operations as a doubly linked list, so that sliding a change inserts
// and removes neighbours in constant time. A deque keeps references to nodes
// valid while nodes are added.
using Line = std::uint32_t;

class Compactor {
 public:
  Compactor(const std::vector<DiffOp>& ops, std::span<const Line> old_lines,
            std::span<const Line> new_lines)
      : old_(old_lines), new_(new_lines) {
    nodes_.push_back(Node{equal_op(0, 0, 0), kEnd, kEnd});
    for (const DiffOp& op : ops) link_before(kEnd, op);
  }

  std::vector<DiffOp> run() {
    slide_all(DiffKind::remove);
    slide_all(DiffKind::insert);
    std::vector<DiffOp> result;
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

  void slide_all(DiffKind kind) {
    // A merge drops the neighbour and keeps node i, so i is still linked after both slides and its
    // next is read from where the change came to rest.
    for (std::size_t i = nodes_[kEnd].next; i != kEnd; i = nodes_[i].next) {
      if (nodes_[i].op.kind != kind) continue;
      slide_up(i);
      slide_down(i);
    }
  }

  void slide_up(std::size_t c) {
    DiffOp& change = nodes_[c].op;
    while (nodes_[c].prev != kEnd) {
      const std::size_t p = nodes_[c].prev;
      DiffOp& above = nodes_[p].op;
      if (above.kind == DiffKind::equal) {
        const std::size_t shift = common_tail(change, above);
        if (shift == 0) return;
        change.old_start -= shift;
        // The side on which the change has no lines moves too, or its position there would no
        // longer meet its neighbours.
        change.new_start -= shift;
        above.old_len -= shift;
        above.new_len -= shift;
        grow_equal_after(c, shift);
        // An emptied run left in the list would give a shift of 0 next round and end the slide
        // early.
        if (above.old_len == 0) unlink(p);
      } else if (above.kind == change.kind) {
        change.old_start = above.old_start;
        change.new_start = above.new_start;
        change.old_len += above.old_len;
        change.new_len += above.new_len;
        unlink(p);
      } else {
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
        // Must run before the change moves, since a new equal run starts where the change still
        // starts; slide_up needs the reverse order.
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
        change.old_start = below.old_end();
        change.new_start = below.new_end();
        unlink(c);
        link_node_before(nodes_[n].next, c);
      }
    }
  }

  // A change's lines and its neighbouring equal run lie in one text: the
  // old one for a removal, the new one for an insertion.
  std::span<const Line> side(const DiffOp& change) const {
    return change.kind == DiffKind::remove ? old_ : new_;
  }
  static std::size_t start_in(const DiffOp& change, const DiffOp& op) {
    return change.kind == DiffKind::remove ? op.old_start : op.new_start;
  }
  // A change has 0 on one side and an equal run has the same on both, so the larger is the line
  // count.
  static std::size_t length(const DiffOp& op) { return std::max(op.old_len, op.new_len); }

  // Lines matching at the end of the change and of the equal run above it.
  std::size_t common_tail(const DiffOp& change, const DiffOp& above) const {
    const std::span<const Line> lines = side(change);
    const std::size_t change_end = start_in(change, change) + length(change);
    const std::size_t above_end = start_in(change, above) + length(above);
    const std::size_t limit = std::min(length(change), length(above));
    std::size_t count = 0;
    while (count < limit && lines[change_end - 1 - count] == lines[above_end - 1 - count]) ++count;
    return count;
  }

  // Lines matching at the start of the change and of the equal run below it.
  std::size_t common_head(const DiffOp& change, const DiffOp& below) const {
    const std::span<const Line> lines = side(change);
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
    // The sentinel holds an equal operation itself, so without the kEnd test it would take in
    // lines that run never outputs.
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

  // The node must not be in the list already, or its former neighbours would still point to it.
  void link_node_before(std::size_t position, std::size_t node) {
    const std::size_t before = nodes_[position].prev;
    nodes_[node].prev = before;
    nodes_[node].next = position;
    nodes_[before].next = node;
    nodes_[position].prev = node;
  }

  // The node stays in nodes_, so the indices of the others do not shift.
  void unlink(std::size_t node) {
    nodes_[nodes_[node].prev].next = nodes_[node].next;
    nodes_[nodes_[node].next].prev = nodes_[node].prev;
  }

  std::span<const Line> old_;
  std::span<const Line> new_;
  std::deque<Node> nodes_;
};

}  // namespace

std::vector<DiffOp> compact_edit_script(const std::vector<DiffOp>& ops,
                                        std::span<const Line> old_lines,
                                        std::span<const Line> new_lines) {
  return Compactor(ops, old_lines, new_lines).run();
}

}  // namespace tarnhold
