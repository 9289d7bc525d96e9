#include "support/demo_step_effects.hpp"

#include <algorithm>
#include <array>

namespace tarnhold::testing {
namespace {

// Records left out by the writer compare as absent members, so a default and
// a missing member are the same here.
bool member_differs(const json::Value* before, const json::Value& after, const std::string& key) {
  const json::Value* old_value = before ? before->find(key) : nullptr;
  const json::Value* new_value = after.find(key);
  if (!old_value || !new_value) return old_value != new_value;
  return *old_value != *new_value;
}

bool holds_data(std::string_view section) {
  constexpr std::array<std::string_view, 5> sections{"disks", "buckets", "queues", "tables",
                                                     "secrets"};
  return std::ranges::find(sections, section) != sections.end();
}

}  // namespace

std::vector<std::string_view> step_effects(std::string_view section, const json::Value* before,
                                           const json::Value* after) {
  if (!after) {
    if (holds_data(section)) return {"data-loss"};
    return {};
  }
  // A new size means a new disk: the platform does not resize in place.
  if (section == "disks" && before && member_differs(before, *after, "size_gib"))
    return {"data-loss"};
  if (section == "vms" && before) return {"interruption"};
  if (section == "domains") return {"endpoint-change"};
  if (section == "roles" && member_differs(before, *after, "policies")) return {"access-change"};
  if (section == "policies" && before && member_differs(before, *after, "document"))
    return {"access-change"};
  return {};
}

}  // namespace tarnhold::testing
