/*
 * Checks status_reason against a table of statuses with a standard phrase and statuses that have
 * none.
 */
#include "client/http_syntax.hpp"

#include <gtest/gtest.h>

namespace tarnhold {
namespace {

TEST(StatusReason, StandardPhraseOrUnknown) {
  struct Case {
    std::uint16_t status;
    std::string_view reason;
  };
  // 306 and 599 lie between statuses that have phrases, while 0 and 65535 are the limits of
  // uint16_t.
  const Case cases[] = {
      {100, "Continue"},
      {203, "Non-Authoritative Information"},
      {403, "Forbidden"},
      {418, "I'm a teapot"},
      {511, "Network Authentication Required"},
      {0, "<unknown status code>"},
      {306, "<unknown status code>"},
      {599, "<unknown status code>"},
      {65535, "<unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_reason(c.status), c.reason) << c.status;
}

}  // namespace
}  // namespace tarnhold
