#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "json/value.hpp"
#include "support/demo_planner.hpp"

namespace tarnhold::testing {

// The apply holding the project's lock.
struct ActiveApply {
  std::string id;
  std::uint64_t fence = 0;
  std::string holder;
  std::int64_t started_at = 0;
  std::int64_t expires_at = 0;
  json::Value manifest;  // made the applied one by the finish
  std::uint64_t made = 0;
  std::uint64_t calls = 0;
};

// An upload ticket handed out and not yet used.
struct PendingUpload {
  std::string source;  // the content digest the archive holds
  std::uint64_t size = 0;
  std::string ticket;  // the value its upload must carry in x-upload-ticket
};

// Everything the demo platform knows, in memory only.
struct DemoState {
  static constexpr std::int64_t lease_ms = 300'000;

  std::string base_url;
  std::function<std::int64_t()> now_ms;

  json::Value applied = json::Value::Object{};  // as manifest_to_value writes it
  std::set<std::string> received_sources;
  std::map<std::string, PendingUpload> pending_uploads;  // by the archive's SHA-256
  Revisions builds;
  Revisions deployments;
  std::optional<ActiveApply> active;
  std::uint64_t applies_started = 0;
  std::uint64_t tickets_issued = 0;

  // The apply holding the lock, or nullptr; a lease that ran out frees it.
  ActiveApply* current_apply() {
    if (active && now_ms() >= active->expires_at) active.reset();
    return active ? &*active : nullptr;
  }

  PlatformView view() const { return {applied, received_sources, builds, deployments}; }
};

}  // namespace tarnhold::testing
