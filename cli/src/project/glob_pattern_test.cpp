/*
 * Runs compiled patterns over paths and compares verdicts, error texts and running time with fixed
 * expectations. The match cases are tables of pattern, path and verdict that share one
 * parameterised test body, so covering more syntax takes only another row. Faulty patterns are
 * compared by their exact message, and one pattern with many stars is held to a time limit.
 */
#include "project/glob_pattern.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "common/utf8.hpp"

namespace tarnhold {
namespace {

std::u32string chars(std::string_view text) {
  std::u32string decoded;
  while (!text.empty()) {
    // The decoded value is taken without a check, so paths in the tables must be valid UTF-8.
    DecodedChar c = *decode_utf8(text);
    decoded.push_back(c.value);
    text.remove_prefix(c.length);
  }
  return decoded;
}

struct MatchCase {
  const char* pattern;
  const char* path;
  bool matches;
};

class GlobMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(GlobMatch, MatchesAsTheSyntaxSays) {
  const MatchCase& c = GetParam();
  auto glob = GlobPattern::compile(c.pattern);
  // Stops the case here, since a pattern that failed to compile has no value to match with.
  ASSERT_TRUE(glob.has_value()) << glob.error();
  EXPECT_EQ(glob->matches(chars(c.path)), c.matches) << c.pattern << " on " << c.path;
}

// "é" is two bytes but one code point, so a single "?" takes it. The stars in "a**b" are not a
// whole segment and therefore do not cross "/".
INSTANTIATE_TEST_SUITE_P(
    Wildcards, GlobMatch,
    ::testing::Values(MatchCase{"*.log", "a.log", true}, MatchCase{"*.log", "dir/a.log", false},
                      MatchCase{"*", "", true}, MatchCase{"a*b*c", "abc", true},
                      MatchCase{"a*b*c", "aXbYbZc", true}, MatchCase{"a*b*c", "aXbYc/c", false},
                      MatchCase{"?", "é", true}, MatchCase{"?", "/", false},
                      MatchCase{"a?c", "abc", true}, MatchCase{"a?c", "ac", false},
                      MatchCase{"a**b", "aXb", true}, MatchCase{"a**b", "a/b", false}));

INSTANTIATE_TEST_SUITE_P(
    RecursiveSegments, GlobMatch,
    ::testing::Values(MatchCase{"**", "a/b/c", true}, MatchCase{"**/x", "x", true},
                      MatchCase{"**/x", "a/b/x", true}, MatchCase{"**/x", "a/bx", false},
                      MatchCase{"a/**/b", "a/b", true}, MatchCase{"a/**/b", "a/x/y/b", true},
                      MatchCase{"a/**/b", "ab", false}, MatchCase{"a/**", "a/x/y", true},
                      MatchCase{"a/**", "a", false}, MatchCase{"**/**/x", "q/x", true},
                      MatchCase{"a/**/**", "a/b/c", true}, MatchCase{"a/**x", "a/b/x", false},
                      MatchCase{"a/**x", "a/bx", true}, MatchCase{"**", "a", true},
                      // Nothing follows the directories: no relative path matches.
                      MatchCase{"**/", "a", false}, MatchCase{"**/", "a/b", false},
                      MatchCase{"**/", ".x", false}, MatchCase{"**//", "a", false},
                      MatchCase{"**//", "a/b", false}));

// Besides plain sets, these rows cover "]" in first place, dashes that join nothing, and unclosed
// classes, where "[" stands for itself and a later "*" still works as a star.
INSTANTIATE_TEST_SUITE_P(
    Classes, GlobMatch,
    ::testing::Values(MatchCase{"[abc]", "b", true}, MatchCase{"[abc]", "d", false},
                      MatchCase{"[a-c]x", "bx", true}, MatchCase{"[!a-c]", "b", false},
                      MatchCase{"[^a-c]", "d", true}, MatchCase{"[]a]", "]", true},
                      MatchCase{"[!]]", "]", false}, MatchCase{"[a-]", "-", true},
                      MatchCase{"[-a]", "-", true}, MatchCase{"[a-b-d]", "c", false},
                      MatchCase{"[a-b-d]", "-", true}, MatchCase{"[\\]]", "]", true},
                      MatchCase{"[ab", "[ab", true}, MatchCase{"[a*", "[abc", true},
                      MatchCase{"x[", "x[", true}));

// "x{,y}" has an empty branch, and "a,b" shows that a comma outside braces is literal. C++ halves
// the backslashes, so the compiler sees \* for the first escape case.
INSTANTIATE_TEST_SUITE_P(
    AlternatesAndEscapes, GlobMatch,
    ::testing::Values(MatchCase{"*.{md,txt}", "a.txt", true},
                      MatchCase{"*.{md,txt}", "a.rs", false}, MatchCase{"{a,b/c}", "b/c", true},
                      MatchCase{"x{,y}", "x", true}, MatchCase{"a,b", "a,b", true},
                      MatchCase{"{a,b}{c,d}{e,f}", "bdf", true},
                      MatchCase{"{a,b}{c,d}{e,f}", "bdg", false}, MatchCase{"\\*", "*", true},
                      MatchCase{"\\*", "a", false}, MatchCase{"\\{a\\}", "{a}", true},
                      MatchCase{"a\\ ", "a ", true}));

struct FaultCase {
  const char* pattern;
  const char* message;
};

// "é" (U+00E9) is above "a" (U+0061), so that range is reversed too, and its message must show the
// character encoded as UTF-8 again.
TEST(GlobCompile, ReportsEachFault) {
  const FaultCase cases[] = {
      {"[z-a]", "invalid range; 'z' > 'a'"},
      {"x[é-a]", "invalid range; 'é' > 'a'"},
      {"a}", "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
      {"{a,b", "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"},
      {"{a,{b}}", "nested alternate groups are not allowed"},
      {"abc\\", "dangling '\\'"},
  };
  for (const auto& c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(glob.has_value()) << c.pattern;
    EXPECT_EQ(glob.error(), c.message) << c.pattern;
  }
}

TEST(GlobCompile, EscapedAndBracketedSpecialsAreNoFault) {
  // In "[z\-a]" the escaped dash is a member of its own, so there is no reversed range as in
  // "[z-a]".
  for (const char* pattern : {"\\}", "[}]", "[{]", "\\{", "[z\\-a]"})
    EXPECT_TRUE(GlobPattern::compile(pattern).has_value()) << pattern;
}

// A backtracking matcher needs exponential time here.
TEST(GlobMatchCost, ManyStarsStayLinear) {
  std::string pattern;
  // Each "*a" compiles to three nodes; with the "b" and the end state that makes 122, so 20000
  // characters cost at most about 2.4 million state steps per match.
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "b";
  auto glob = GlobPattern::compile(pattern);
  ASSERT_TRUE(glob.has_value());
  std::u32string text(20000, U'a');
  // Compiling is left out of the measurement; both matches share the one limit.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(glob->matches(text));
  // The same text now ends as the pattern demands, which shows that the first verdict was not
  // merely an early exit.
  text.back() = U'b';
  EXPECT_TRUE(glob->matches(text));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace tarnhold
