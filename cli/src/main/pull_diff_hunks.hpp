#pragma once

#include <vector>

#include "main/pull_diff_ops.hpp"

namespace tarnhold {

struct DiffHunk {
  std::vector<DiffOp> ops;
};

// Groups the operations into hunks with `context` equal lines around the
// changes; equal runs longer than twice the context separate hunks.
// `ops` has no two adjacent equal runs.
std::vector<DiffHunk> group_hunks(std::vector<DiffOp> ops, std::size_t context);

}  // namespace tarnhold
