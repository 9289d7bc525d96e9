#pragma once

#include <cstdint>
#include <string>

#include "client/api_records.hpp"

namespace tarnhold {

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
