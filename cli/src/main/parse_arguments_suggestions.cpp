/*
 * Picks the names nearest to a mistyped one and words them as alternatives. closest_names measures
 * the typed name against each candidate with edit_distance, keeping the current best and its ties;
 * quoted_alternatives turns such a list into text.
 */
#include "main/parse_arguments_suggestions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace tarnhold {
namespace {

// Optimal string alignment distance over bytes, keeping three rows.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      // Two swapped neighbours cost one edit on top of the row two back: 'aplpy' is 1 from
      // 'apply', not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // Rotates the rows: the one just filled becomes previous, and the oldest lands in current to
    // be overwritten.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace

std::vector<std::string_view> closest_names(std::string_view typed,
                                            std::span<const std::string_view> candidates) {
  std::vector<std::string_view> closest;
  std::size_t best = std::numeric_limits<std::size_t>::max();
  for (std::string_view candidate : candidates) {
    std::size_t distance = edit_distance(typed, candidate);
    // For 'pln' and 'plan' 1 * 3 is within 4; for 'x' and 'plan' 4 * 3 is not.
    if (distance * 3 > std::max(typed.size(), candidate.size()) || distance > best) continue;
    if (distance < best) {
      best = distance;
      closest.clear();
    }
    closest.push_back(candidate);
  }
  return closest;
}

std::string quoted_alternatives(std::span<const std::string_view> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += fmt::format("'{}'", names[i]);
  }
  return text;
}

}  // namespace tarnhold
