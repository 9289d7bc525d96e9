#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.hpp"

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

// The HTTP call a step makes. A present body is never JSON null: the readers
// take null as no body.
struct Call {
  std::string method{};
  std::string path{};
  std::optional<json::Value> body{};
};

struct CallAction {
  Call call{};
  bool retry_on_conflict = false;
};

struct AwaitBuild {
  std::string nixconf{};
  std::uint64_t revision = 0;
};

struct AwaitDeployment {
  std::string function{};
  std::uint64_t deployment = 0;
};

// Alternatives in the order of their `kind` names: "call", "await_build",
// "await_deployment".
using Action = std::variant<CallAction, AwaitBuild, AwaitDeployment>;

struct Step {
  std::string resource{};
  std::string summary{};
  std::vector<Effect> effects{};
  Action action{};
};

struct Plan {
  std::vector<Step> steps{};
  std::set<std::string> missing_sources{};
};

// Compares the first `n` steps of both lists (false when either holds fewer);
// call bodies compare as JSON values, so member order in the source text
// never matters but 1 and 1.0 differ.
bool steps_equal(const std::vector<Step>& a, const std::vector<Step>& b, std::size_t n);

}  // namespace tarnhold
