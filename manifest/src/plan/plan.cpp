/*
 * Looks up effects by name and compares the leading steps of two plans. steps_equal checks both
 * lengths first, then compares step by step down to the fields of each action, stopping at the
 * first difference.
 */
#include "plan/plan.hpp"

namespace tarnhold {
namespace {

bool actions_equal(const CallAction& a, const CallAction& b) {
  return a.retry_on_conflict == b.retry_on_conflict && a.call.method == b.call.method &&
         a.call.path == b.call.path && a.call.body == b.call.body;
}

bool actions_equal(const AwaitBuild& a, const AwaitBuild& b) {
  return a.revision == b.revision && a.nixconf == b.nixconf;
}

bool actions_equal(const AwaitDeployment& a, const AwaitDeployment& b) {
  return a.deployment == b.deployment && a.function == b.function;
}

bool actions_equal(const Action& a, const Action& b) {
  return std::visit(
      [](const auto& x, const auto& y) {
        // Both alternatives must have the same type before their fields are compared. The exact
        // type picks one of the overloads above rather than this one, so the call does not
        // recurse.
        if constexpr (std::is_same_v<decltype(x), decltype(y)>) {
          return actions_equal(x, y);
        } else {
          return false;
        }
      },
      a, b);
}

bool step_equal(const Step& a, const Step& b) {
  return a.resource == b.resource && a.summary == b.summary && a.effects == b.effects &&
         actions_equal(a.action, b.action);
}

}  // namespace

std::optional<Effect> effect_by_name(std::string_view name) {
  for (std::size_t i = 0; i < effect_names.size(); ++i) {
    // The cast needs effect_names in enumerator order: "endpoint-change" at index 2 becomes
    // Effect::EndpointChange.
    if (effect_names[i] == name) return static_cast<Effect>(i);
  }
  return std::nullopt;
}

bool steps_equal(const std::vector<Step>& a, const std::vector<Step>& b, std::size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!step_equal(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace tarnhold
