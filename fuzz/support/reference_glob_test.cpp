/*
 * Checks the matcher against a table of patterns, texts and expected answers, then the three
 * results of the compile check: true, false for a dangling backslash, and nullopt outside the
 * subset.
 */
#include "fuzz/support/reference_glob.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarnhold {
namespace {

struct GlobCase {
  std::u32string_view pattern;
  std::u32string_view text;
  bool matches;
};

TEST(SimpleGlob, MatchesLikeAGlobWithinOneSegment) {
  // The last two cases make several stars share out a run of a's: one text ends in the b the
  // pattern needs, the other does not and must fail however the run is split.
  const std::vector<GlobCase> cases{
      {U"", U"", true},
      {U"", U"a", false},
      {U"a", U"a", true},
      {U"a", U"b", false},
      {U"*", U"", true},
      {U"*", U"abc", true},
      {U"*", U"a/b", false},
      {U"a*c", U"abbc", true},
      {U"a*c", U"ab/c", false},
      {U"?", U"é", true},
      {U"?", U"/", false},
      {U"??", U"a", false},
      {U"\\*", U"*", true},
      {U"\\*", U"a", false},
      {U"\\?x", U"?x", true},
      {U"*/b", U"a/b", true},
      {U"a/*", U"a/", true},
      {U"*a*a*a*b", U"aaaaaaaaaab", true},
      {U"*a*a*a*b", U"aaaaaaaaaaa", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(simple_glob_matches(c.pattern, c.text), c.matches)
        << std::string(c.pattern.begin(), c.pattern.end()) << " on "
        << std::string(c.text.begin(), c.text.end());
  }
}

TEST(SimpleGlob, KnowsItsSubsetAndTheDanglingEscape) {
  EXPECT_EQ(simple_glob_compiles(U"a*b?\\*"), std::optional<bool>(true));
  EXPECT_EQ(simple_glob_compiles(U"ab\\"), std::optional<bool>(false));
  // The pattern is an a and two backslashes; the first escapes the second, so none is left
  // dangling.
  EXPECT_EQ(simple_glob_compiles(U"a\\\\"), std::optional<bool>(true));
  EXPECT_EQ(simple_glob_compiles(U"**/a"), std::nullopt);
  EXPECT_EQ(simple_glob_compiles(U"[ab]"), std::nullopt);
  EXPECT_EQ(simple_glob_compiles(U"{a,b}"), std::nullopt);
}

}  // namespace
}  // namespace tarnhold
