#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "plan/plan.hpp"

namespace tarnhold::testing {

// The call of a step whose call a test does not look at.
inline Call any_call() {
  return Call{"POST", "/v1/x", std::nullopt};
}

// A step that makes one call.
inline Step call_step(std::string resource, std::string summary, Call call = any_call(),
                      bool retry_on_conflict = false, std::vector<Effect> effects = {}) {
  return Step{std::move(resource), std::move(summary), std::move(effects),
              CallAction{std::move(call), retry_on_conflict}};
}

// A step that waits for a build or a deployment.
inline Step wait_step(std::string resource, std::string summary, Action wait,
                      std::vector<Effect> effects = {}) {
  return Step{std::move(resource), std::move(summary), std::move(effects), std::move(wait)};
}

}  // namespace tarnhold::testing
