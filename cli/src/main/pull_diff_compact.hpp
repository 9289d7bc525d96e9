#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "main/pull_diff_ops.hpp"

namespace tarnhold {

// Slides every removal, then every insertion, as far up and then as far down
// as equal lines allow, so that changes of one kind that can touch merge.
// `ops` holds equal runs, removals and insertions only; lines are compared
// by their numbers.
std::vector<DiffOp> compact_edit_script(const std::vector<DiffOp>& ops,
                                        std::span<const std::uint32_t> old_lines,
                                        std::span<const std::uint32_t> new_lines);

}  // namespace tarnhold
