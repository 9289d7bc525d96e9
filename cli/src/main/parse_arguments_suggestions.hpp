#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnhold {

// The candidates nearest to a mistyped name (by edit distance, a swap of two
// neighbouring characters counting as one edit), all of those at the smallest
// distance, in the candidates' order. Only candidates within a third of the
// longer name's length count, so a name unlike every candidate gets none.
std::vector<std::string_view> closest_names(std::string_view typed,
                                            std::span<const std::string_view> candidates);

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'": the alternatives of a suggestion.
std::string quoted_alternatives(std::span<const std::string_view> names);

}  // namespace tarnhold
