#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "main/pull_diff_ops.hpp"

namespace tarnhold {

// A shortest edit script from `old_lines` to `new_lines` (line numbers, equal
// for equal lines) by Myers' algorithm in linear space, as equal runs,
// removals and insertions in text order. Adjacent equal runs are left
// unmerged.
std::vector<DiffOp> shortest_edit_script(std::span<const std::uint32_t> old_lines,
                                         std::span<const std::uint32_t> new_lines);

}  // namespace tarnhold
