#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tarnhold {

// The dangers a step can carry; the enumerator order is also the sort order
// of allowances.
enum class Effect { DataLoss, Interruption, EndpointChange, AccessChange };

inline constexpr std::array<std::string_view, 4> effect_names = {
    "data-loss", "interruption", "endpoint-change", "access-change"};

constexpr std::string_view effect_name(Effect effect) {
  return effect_names[static_cast<std::size_t>(effect)];
}

// Exact, case-sensitive match against the four names.
std::optional<Effect> effect_by_name(std::string_view name);

}  // namespace tarnhold
