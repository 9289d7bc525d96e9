/*
 * Checks the duration format at its unit boundaries, and the status sentence against a fixed now,
 * so the expected texts do not depend on the clock.
 */
#include "client/describe_current_apply.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarnhold {
namespace {

TEST(FormatDuration, Boundaries) {
  struct Case {
    std::int64_t ms;
    std::string_view text;
  };
  // Parts of a second are cut off, not rounded: 59'999 ms still reads 59s.
  const Case cases[] = {
      {-1, "0s"},
      {std::numeric_limits<std::int64_t>::min(), "0s"},
      {0, "0s"},
      {999, "0s"},
      {59'999, "59s"},
      {60'000, "1m 0s"},
      {90'000, "1m 30s"},
      {3'599'999, "59m 59s"},
      {3'600'000, "1h 0m"},
      {3'725'000, "1h 2m"},
      {90'061'000, "25h 1m"},
      {std::numeric_limits<std::int64_t>::max(), "2562047788015h 12m"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.ms), c.text) << c.ms;
}

TEST(DescribeCurrentApply, MeasuresAgeAndLeaseFromNow) {
  const std::int64_t now = 1'700'000'000'000;
  struct Case {
    Current current;
    std::string_view text;
  };
  // In the second case the start lies ahead of now and the lease has ended, so both differences
  // are negative and show as 0s. In the third, now minus the minimum saturates upwards and the
  // minimum minus now downwards.
  const Case cases[] = {
      {{"a1", "ann@example", now - 3'725'000, now + 90'000, 3, 10},
       "apply a1 by ann@example started 1h 2m ago and made 3 of its 10 calls; its lease runs out "
       "in 1m 30s"},
      {{"a2", "bob", now + 5'000, now - 1, 0, 0},
       "apply a2 by bob started 0s ago and made 0 of its 0 calls; its lease runs out in 0s"},
      // Times from anywhere in the i64 range: no overflow on the way.
      {{"a3", "c", std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::min(), 1, 2},
       "apply a3 by c started 2562047788015h 12m ago and made 1 of its 2 calls; its lease runs out "
       "in 0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_current_apply(c.current, now), c.text);
}

TEST(DescribeCurrentApply, ShowsControlsInTheIdAndHolderEscaped) {
  const std::int64_t now = 1'700'000'000'000;
  // A tab passes unescaped, unlike the other controls. The bytes C2 9B are the UTF-8 form of
  // U+009B, so they appear as one escape.
  const Current current{"a1\r\x1B[2K", "ann\x07\xC2\x9B\tbo\nb", now - 5'000, now + 60'000, 0, 2};
  EXPECT_EQ(describe_current_apply(current, now),
            "apply a1\\r\\u{1b}[2K by ann\\u{7}\\u{9b}\tbo\\nb started 5s ago and made 0 of its 2 "
            "calls; its lease runs out in 1m 0s");
}

}  // namespace
}  // namespace tarnhold
