#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/app_error.hpp"
#include "json/value.hpp"
#include "manifest/manifest.hpp"
#include "plan/plan.hpp"

namespace tarnhold {

// Times are wall-clock milliseconds since the Unix epoch, as the platform
// sends them.

// The apply that holds the project.
struct Current {
  std::string id{};
  std::string holder{};
  std::int64_t started_at = 0;
  std::int64_t expires_at = 0;
  std::uint64_t made = 0;
  std::uint64_t calls = 0;

  friend bool operator==(const Current&, const Current&) = default;
};

// The platform's answer to the lock: the apply and the plan it holds the
// client to.
struct Started {
  std::string id{};
  std::uint64_t fence = 0;
  std::int64_t expires_at = 0;
  Plan plan{};
};

// The project as the platform exports it.
struct Export {
  Manifest manifest{};
  std::vector<std::string> notes{};
  std::map<std::string, std::string> omitted{};
};

// Where and how to upload one source archive, as the platform hands it out.
struct Ticket {
  std::string source;  // names the source in upload errors
  std::string url;     // absolute; the archive goes there, not to the endpoint
  std::string method;
  std::map<std::string, std::string> headers;  // sent in byte order of the names

  friend bool operator==(const Ticket&, const Ticket&) = default;
};

// Each reads its record from an answer, skipping keys the record does not
// declare; a failure is the Request error "{context}: {reading error}".
std::expected<Ticket, AppError> decode_ticket(json::Value value, std::string_view context);
std::expected<Current, AppError> decode_current(json::Value value, std::string_view context);
std::expected<Started, AppError> decode_started(json::Value value, std::string_view context);
std::expected<Plan, AppError> decode_plan(json::Value value, std::string_view context);
std::expected<Export, AppError> decode_export(json::Value value, std::string_view context);

// "apply {id} by {holder} started {age} ago and made {made} of its {calls}
// calls; its lease runs out in {left}", the times measured from `now_ms`, the
// platform's texts with their controls escaped.
std::string describe_current_apply(const Current& current, std::int64_t now_ms);

// "{h}h {m}m" from one hour on, "{m}m {s}s" from one minute on, else "{s}s";
// a negative count shows as 0s.
std::string format_duration(std::int64_t ms);

// The wall clock in milliseconds since the Unix epoch; 0 before the epoch.
std::int64_t wall_clock_ms();

}  // namespace tarnhold
