#pragma once

#include <array>
#include <string_view>

namespace tarnhold::testing {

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

}  // namespace tarnhold::testing
