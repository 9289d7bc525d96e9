/*
 * Turns the record of a running apply into one status sentence, with its age and its remaining
 * lease shown as durations. Both time differences saturate first, and format_duration then clamps
 * the negative ones to zero.
 */
#include "client/describe_current_apply.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>

#include "common/debug_quote.hpp"

namespace tarnhold {
namespace {

// The difference of two platform times, which may lie anywhere in the i64
// range; it saturates instead of overflowing.
std::int64_t difference(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (!__builtin_sub_overflow(a, b, &result)) return result;
  // Overflow needs operands of opposite sign, so a > b alone tells which end was passed.
  return a > b ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::string describe_current_apply(const Current& current, std::int64_t now_ms) {
  return fmt::format(
      "apply {} by {} started {} ago and made {} of its {} calls; its lease runs out in {}",
      escape_controls(current.id), escape_controls(current.holder),
      format_duration(difference(now_ms, current.started_at)), current.made, current.calls,
      format_duration(difference(current.expires_at, now_ms)));
}

std::string format_duration(std::int64_t ms) {
  const std::int64_t d = ms < 0 ? 0 : ms;
  const std::int64_t s = d / 1000;
  // Hours are not folded into days and the seconds are dropped: 3'725'000 ms gives s = 3725, hence
  // 1h and 3725 % 3600 / 60 = 2m.
  if (d >= 3'600'000) return fmt::format("{}h {}m", d / 3'600'000, s % 3600 / 60);
  if (s >= 60) return fmt::format("{}m {}s", s / 60, s % 60);
  return fmt::format("{}s", s);
}

std::int64_t wall_clock_ms() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace tarnhold
