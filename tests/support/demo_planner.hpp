#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace tarnhold::testing {

// One build of a nixconf or deployment of a function, numbered from 1 in the
// order started; polls see it building `polls_left` more times, then ready.
struct Revision {
  std::uint64_t n = 0;
  unsigned polls_left = 0;
};
using Revisions = std::map<std::string, std::vector<Revision>>;

// What the demo platform holds that a plan depends on. Manifests are in the
// form manifest_to_value gives them, so equal records are equal values.
struct PlatformView {
  const json::Value& applied;
  const std::set<std::string>& received_sources;
  const Revisions& builds;       // per nixconf
  const Revisions& deployments;  // per function
};

// The plan, as the JSON answer of POST /v1/plan, that turns the applied
// manifest into `wanted`: a step per new, changed or removed resource in
// section and name order, removals last. Fails when a source is not named by
// its content digest.
std::expected<json::Value, std::string> plan_changes(const json::Value& wanted,
                                                     const PlatformView& platform);

// A manifest section's key and the singular kind its resources go by in
// steps ("vm/web").
struct SectionKind {
  std::string_view section;
  std::string_view kind;
};

// In the manifest's own section order, which is the order plans follow.
inline constexpr std::array<SectionKind, 12> manifest_sections{{
    {"policies", "policy"},
    {"guardrails", "guardrail"},
    {"roles", "role"},
    {"nixconfs", "nixconf"},
    {"vms", "vm"},
    {"domains", "domain"},
    {"secrets", "secret"},
    {"functions", "function"},
    {"disks", "disk"},
    {"buckets", "bucket"},
    {"queues", "queue"},
    {"tables", "table"},
}};

constexpr bool is_manifest_section(std::string_view section) {
  for (const auto& entry : manifest_sections)
    if (entry.section == section) return true;
  return false;
}

// 64 lowercase hexadecimal characters.
bool is_content_digest(std::string_view text);

// The steps of a plan answer whose action is a call.
std::uint64_t count_call_steps(const json::Value& plan);

}  // namespace tarnhold::testing
