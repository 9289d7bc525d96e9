#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "plan/effect.hpp"

namespace tarnhold {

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

}  // namespace tarnhold
