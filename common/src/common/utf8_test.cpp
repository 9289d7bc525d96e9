/*
 * Holds the UTF-8 helpers to exact results for broken sequences, white space at the ends and
 * character counts.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace tarnhold {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8, LossyReplacesEachMaximalInvalidSequence) {
  struct Case {
    std::string input;
    std::string shown;
  };
  // The second input is split after \xFF because the hex escape would otherwise take the b as
  // another digit.
  const Case cases[] = {
      {"abc", "abc"},
      {"a\xFF"
       "b",
       "a" + kReplacement + "b"},
      {"\xE6\x97", kReplacement},  // truncated sequence: one replacement
      {"\xE6\x97x", kReplacement + "x"},
      {"\xC0\x80", kReplacement + kReplacement},                     // overlong
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // surrogate
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.input), c.shown) << c.input;
    // Valid means nothing was replaced; this works because no input holds U+FFFD itself.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.shown) << c.input;
  }
}

TEST(Utf8, TrimsUnicodeWhitespaceOnly) {
  EXPECT_EQ(trim_unicode_whitespace(" \t yes\r\n"), "yes");
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80y\xC2\xA0"), "y");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8By"), "\xE2\x80\x8By");  // not white space
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  // Characters of one, two and four bytes, seven bytes in all, count as three.
  EXPECT_EQ(count_chars("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

}  // namespace
}  // namespace tarnhold
