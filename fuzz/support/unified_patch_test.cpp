/*
 * Tests the line splitter, the strict patcher and the edit length. The patcher gets tables of
 * small diffs: those that fit must give the exact text and counts, and those that do not must be
 * refused against one shared five-line text.
 */
#include "fuzz/support/unified_patch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnhold {
namespace {

TEST(TextLines, KeepsEveryKindOfLineEnd) {
  std::vector<std::string_view> expected{"a\n", "b\r\n", "c\r", "\r\n", "d"};
  // The carriage return after c is followed by another one, so it ends its line alone, and the
  // "\r\n" left over is a line with nothing but its end.
  EXPECT_EQ(text_lines("a\nb\r\nc\r\r\nd"), expected);
  EXPECT_TRUE(text_lines("").empty());
}

// A replaced line counts once in deleted and once in inserted.
struct GoodPatch {
  const char* label;
  std::string old_text;
  std::string diff;
  std::string new_text;
  std::size_t deleted;
  std::size_t inserted;
};

TEST(ApplyUnifiedDiff, AppliesWellFormedDiffs) {
  const std::string head = "--- m\n+++ m (pulled)\n";
  // In the missing line feed case the deleted "b" and the added "b\n" differ only in their ends,
  // yet count as one line each way. The carriage return case ends its diff without a line feed,
  // because "b\r" is already a whole line.
  const std::vector<GoodPatch> cases{
      {"empty diff", "a\n", "", "a\n", 0, 0},
      {"into an empty file", "", head + "@@ -0,0 +1,2 @@\n+a\n+b\n", "a\nb\n", 0, 2},
      {"one line replaced", "a\nb\nc\n", head + "@@ -1,3 +1,3 @@\n a\n-b\n+x\n c\n", "a\nx\nc\n", 1,
       1},
      {"missing final line feed", "a\nb",
       head + "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n", "a\nb\n", 1, 1},
      {"carriage returns kept", "a\r\nb\r", head + "@@ -1,2 +1,2 @@\n-a\r\n+a\n b\r", "a\nb\r", 1,
       1},
  };
  for (const auto& c : cases) {
    auto outcome = apply_unified_diff(c.old_text, c.diff, "m");
    ASSERT_TRUE(outcome) << c.label << ": " << outcome.error();
    EXPECT_EQ(outcome->text, c.new_text) << c.label;
    EXPECT_EQ(outcome->deleted, c.deleted) << c.label;
    EXPECT_EQ(outcome->inserted, c.inserted) << c.label;
  }
}

TEST(ApplyUnifiedDiff, JoinsHunksAroundUntouchedLines) {
  std::string old_text = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
  std::string diff =
      "--- m\n+++ m (pulled)\n"
      "@@ -1,4 +1,4 @@\n-1\n+x\n 2\n 3\n 4\n"
      "@@ -8,4 +8,4 @@\n 8\n 9\n 10\n-11\n+y\n";
  auto outcome = apply_unified_diff(old_text, diff, "m");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->text, "x\n2\n3\n4\n5\n6\n7\n8\n9\n10\ny\n");
}

TEST(ApplyUnifiedDiff, RefusesDiffsThatDoNotFit) {
  const std::string head = "--- m\n+++ m (pulled)\n";
  const std::string old_text = "a\nb\nc\nd\ne\n";
  // With no marker, "b" comes after the counts have run out, so it is refused where a hunk header
  // is due. With the count too large, the diff ends while one old line is still owed. The four
  // trailing context lines are refused although they reach the end of the text, which excuses only
  // fewer than 3.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"wrong name", "--- n\n+++ n (pulled)\n@@ -1 +1 @@\n-a\n+x\n"},
      {"headers only", head},
      {"context does not match", head + "@@ -1,2 +1,2 @@\n-a\n+x\n c\n"},
      {"deleted line does not match", head + "@@ -1 +1 @@\n-b\n+x\n"},
      {"count too small", head + "@@ -1 +1 @@\n-a\n-b\n+x\n"},
      {"count too large", head + "@@ -1,3 +1,2 @@\n-a\n+x\n b\n"},
      {"one written with a comma", head + "@@ -1,1 +1,1 @@\n-a\n+x\n"},
      {"range past the end", head + "@@ -5,2 +5,2 @@\n-e\n-f\n+x\n+y\n"},
      {"new side out of step", head + "@@ -2 +1 @@\n-b\n+x\n"},
      {"hunk without change", head + "@@ -1,2 +1,2 @@\n a\n b\n"},
      {"short leading context", head + "@@ -4,2 +4,2 @@\n d\n-e\n+x\n"},
      {"long trailing context", head + "@@ -1,5 +1,5 @@\n-a\n+x\n b\n c\n d\n e\n"},
      {"hunks overlap",
       head + "@@ -1,4 +1,4 @@\n-a\n+x\n b\n c\n d\n@@ -4,2 +4,2 @@\n d\n-e\n+y\n"},
      {"no marker", head + "@@ -1 +1 @@\n-a\n+x\nb\n"},
      {"stray no-newline marker", head + "@@ -1 +1 @@\n-a\r\\ No newline at end of file\n+a\n"},
  };
  for (const auto& [label, diff] : cases) {
    EXPECT_FALSE(apply_unified_diff(old_text, diff, "m")) << label;
  }
}

TEST(ShortestEditLength, CountsWhatNoCommonSubsequenceCovers) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(shortest_edit_length({}, {}), 0u);
  EXPECT_EQ(shortest_edit_length(Lines{"a", "b"}, {}), 2u);
  EXPECT_EQ(shortest_edit_length(Lines{"a", "b", "c"}, Lines{"a", "c"}), 1u);
  // The whole first list is a subsequence of the second, so only the 2 extra lines count: 3 + 5 -
  // 2 * 3.
  EXPECT_EQ(shortest_edit_length(Lines{"a", "b", "x"}, Lines{"a", "b", "a", "b", "x"}), 2u);
  EXPECT_EQ(shortest_edit_length(Lines{"a", "b", "c", "d"}, Lines{"d", "c", "b", "a"}), 6u);
}

}  // namespace
}  // namespace tarnhold
