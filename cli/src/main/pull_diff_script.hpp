#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "main/pull_diff_ops.hpp"

namespace tarnhold {

// A shortest edit script from `old_lines` to `new_lines` by Myers' algorithm
// in linear space, as equal runs, removals and insertions in text order.
// Adjacent equal runs are left unmerged.
template <class Line>
std::vector<DiffOp> shortest_edit_script(std::span<const Line> old_lines,
                                         std::span<const Line> new_lines);

extern template std::vector<DiffOp> shortest_edit_script(std::span<const std::string_view>,
                                                         std::span<const std::string_view>);
extern template std::vector<DiffOp> shortest_edit_script(std::span<const std::uint32_t>,
                                                         std::span<const std::uint32_t>);

}  // namespace tarnhold
