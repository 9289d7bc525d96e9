/*
 * Checks on short ignore texts how rules are chosen for a path, and which lines make the read
 * fail.
 */
#include "fuzz/support/reference_ignore.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarnhold {
namespace {

struct IgnoreCase {
  std::u32string_view path;
  bool is_directory;
  bool excluded;
};

TEST(ReferenceIgnore, LastMatchingRuleDecides) {
  // For src/keep.log the rules are tried from the last one back, so !keep.log matches the name
  // before *.log is reached and the file stays in. The anchored /build/ needs both the whole path
  // and a directory.
  auto ignore = ReferenceIgnore::read("# notes\n*.log\n!keep.log\n/build/\ndocs/*\n\\#x\n\n");
  ASSERT_TRUE(ignore);
  EXPECT_TRUE(ignore->compiles());
  const std::vector<IgnoreCase> cases{
      {U"a.log", false, true},         {U"src/a.log", false, true}, {U"keep.log", false, false},
      {U"src/keep.log", false, false}, {U"build", true, true},      {U"build", false, false},
      {U"src/build", true, false},     {U"docs/a", false, true},    {U"docs/a/b", false, false},
      {U"x/docs/a", false, false},     {U"#x", false, true},        {U"notes", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ignore->excludes(c.path, c.is_directory), c.excluded)
        << std::string(c.path.begin(), c.path.end());
  }
}

TEST(ReferenceIgnore, KnowsItsSubset) {
  EXPECT_FALSE(ReferenceIgnore::read("a b\n"));
  EXPECT_FALSE(ReferenceIgnore::read("**/a\n"));
  EXPECT_FALSE(ReferenceIgnore::read("a\\/\n"));
  // Once the ! is taken off, no pattern is left.
  EXPECT_FALSE(ReferenceIgnore::read("!\n"));
  // A dangling backslash is inside the subset, so the text still reads and only compiles() turns
  // false.
  auto dangling = ReferenceIgnore::read("ok\nbad\\\n");
  ASSERT_TRUE(dangling);
  EXPECT_FALSE(dangling->compiles());
}

}  // namespace
}  // namespace tarnhold
