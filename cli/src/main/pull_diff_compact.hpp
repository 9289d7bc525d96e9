#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "main/pull_diff_ops.hpp"

namespace tarnhold {

// Slides every removal, then every insertion, as far up and then as far down
// as equal lines allow, so that changes of one kind that can touch merge.
// `ops` holds equal runs, removals and insertions only.
template <class Line>
std::vector<DiffOp> compact_edit_script(const std::vector<DiffOp>& ops,
                                        std::span<const Line> old_lines,
                                        std::span<const Line> new_lines);

extern template std::vector<DiffOp> compact_edit_script(const std::vector<DiffOp>&,
                                                        std::span<const std::string_view>,
                                                        std::span<const std::string_view>);
extern template std::vector<DiffOp> compact_edit_script(const std::vector<DiffOp>&,
                                                        std::span<const std::uint32_t>,
                                                        std::span<const std::uint32_t>);

}  // namespace tarnhold
