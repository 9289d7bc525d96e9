/*
 * Runs encode_path_segment over a table of names and compares each result with the segment
 * expected.
 */
#include "client/path_segment.hpp"

#include <gtest/gtest.h>

namespace tarnhold {
namespace {

TEST(EncodePathSegment, KeepsUnreservedBytesAndEncodesTheRest) {
  struct Case {
    std::string_view name;
    std::string_view segment;
  };
  // A name that already looks encoded is encoded again: the % of "%41" becomes %25, giving
  // "%2541".
  const Case cases[] = {
      {"web-1.a_b~", "web-1.a_b~"},
      {"../x", "..%2Fx"},
      {"a?b#c", "a%3Fb%23c"},
      {"a b/\xC3\xBC", "a%20b%2F%C3%BC"},
      {"%41", "%2541"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"", ""},
      {std::string_view("\0\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_path_segment(c.name), c.segment) << c.name;
}

}  // namespace
}  // namespace tarnhold
