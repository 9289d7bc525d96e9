/*
 * Scans effect_names for an exact match and casts its index to the enumerator.
 */
#include "plan/effect.hpp"

namespace tarnhold {

std::optional<Effect> effect_by_name(std::string_view name) {
  for (std::size_t i = 0; i < effect_names.size(); ++i) {
    if (effect_names[i] == name) return static_cast<Effect>(i);
  }
  return std::nullopt;
}

}  // namespace tarnhold
