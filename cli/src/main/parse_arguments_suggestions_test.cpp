/*
 * Checks the suggestion helpers on fixed names: how near a candidate must be, which ties are kept
 * and how alternatives are worded. Expected lists are compared whole, so order counts as well as
 * content.
 */
#include "main/parse_arguments_suggestions.hpp"

#include <gtest/gtest.h>

#include <array>

namespace tarnhold {
namespace {

constexpr std::array<std::string_view, 6> kSubcommands = {"plan", "apply",  "export",
                                                          "pull", "unlock", "help"};

TEST(ClosestNames, FindsTheNearestCandidatesWithinReach) {
  struct Case {
    std::string_view typed;
    std::vector<std::string_view> expected;
  };
  const Case cases[] = {
      {"pln", {"plan"}},     // a letter left out
      {"aplpy", {"apply"}},  // neighbours swapped count as one edit
      {"exprot", {"export"}},
      {"unlocks", {"unlock"}},  // a letter too many
      {"hlp", {"help"}},
      {"pall", {"pull"}},  // nearer than plan and apply
      {"status", {}},      // unlike every name
      {"", {}},
      {"x", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(closest_names(c.typed, kSubcommands), c.expected) << c.typed;
}

TEST(ClosestNames, KeepsEveryTieInCandidateOrder) {
  constexpr std::array<std::string_view, 3> names = {"fine", "fire", "file"};
  // Each name is one substitution away, and 1 * 3 is within the length of 4.
  EXPECT_EQ(closest_names("fise", names), (std::vector<std::string_view>{"fine", "fire", "file"}));
  // 'fine' and 'fire' come first but need two edits, and 2 * 3 exceeds 4, so they are dropped
  // before 'file', one insertion away, is measured.
  EXPECT_EQ(closest_names("fil", names), (std::vector<std::string_view>{"file"}));
}

TEST(QuotedAlternatives, JoinsWithCommasAndOr) {
  const std::array<std::string_view, 3> names = {"a", "b", "c"};
  EXPECT_EQ(quoted_alternatives(std::span(names).first(1)), "'a'");
  EXPECT_EQ(quoted_alternatives(std::span(names).first(2)), "'a' or 'b'");
  EXPECT_EQ(quoted_alternatives(names), "'a', 'b' or 'c'");
}

}  // namespace
}  // namespace tarnhold
