#pragma once

#include <vector>

#include "main/pull_diff_ops.hpp"

namespace tarnhold {

// Joins every run of removals and insertions with no equal line between them
// into one replacement (or a lone removal or insertion), and adjacent equal
// runs into one.
std::vector<DiffOp> merge_replacements(const std::vector<DiffOp>& ops);

}  // namespace tarnhold
