/*
 * Cuts a list of operations into hunks by shortening the equal runs between and around the
 * changes. The outer runs are trimmed first; a long inner run then ends one hunk and begins the
 * next.
 */
#include "main/pull_diff_hunks.hpp"

#include <algorithm>

namespace tarnhold {
namespace {

DiffOp last_lines(const DiffOp& equal, std::size_t count) {
  const std::size_t skipped = equal.old_len - std::min(equal.old_len, count);
  return equal_op(equal.old_start + skipped, equal.new_start + skipped, equal.old_len - skipped);
}

DiffOp first_lines(const DiffOp& equal, std::size_t count) {
  return equal_op(equal.old_start, equal.new_start, std::min(equal.old_len, count));
}

// Catches equal texts, whose only operation is one equal run.
bool holds_no_change(const DiffHunk& hunk) {
  return hunk.ops.empty() || (hunk.ops.size() == 1 && hunk.ops[0].kind == DiffKind::equal);
}

}  // namespace

std::vector<DiffHunk> group_hunks(std::vector<DiffOp> ops, std::size_t context) {
  if (ops.empty()) return {};
  if (ops.front().kind == DiffKind::equal) ops.front() = last_lines(ops.front(), context);
  if (ops.back().kind == DiffKind::equal) ops.back() = first_lines(ops.back(), context);

  std::vector<DiffHunk> hunks;
  DiffHunk current;
  for (const DiffOp& op : ops) {
    // With a context of 3, a run of 6 lines stays inside a hunk and one of 7 is split.
    if (op.kind == DiffKind::equal && op.old_len > 2 * context) {
      current.ops.push_back(first_lines(op, context));
      hunks.push_back(std::move(current));
      // `current` was just moved from; assign gives it known contents again.
      current.ops.assign(1, last_lines(op, context));
    } else {
      current.ops.push_back(op);
    }
  }
  if (!holds_no_change(current)) hunks.push_back(std::move(current));
  return hunks;
}

}  // namespace tarnhold
