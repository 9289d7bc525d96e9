/*
 * Tests the search for a shortest edit script, and the compaction and merging that follow it, on
 * small vectors of line numbers. Random pairs are judged in two ways: a table computation of the
 * longest common subsequence gives the least number of changes, and a reference implementation
 * gives the exact operations. A walk over the operations proves that they lead from the old lines
 * to the new ones. One fixed example pins how compaction moves and joins a removal.
 */
#include "main/pull_diff_script.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "main/pull_diff_compact.hpp"
#include "main/pull_diff_replacements.hpp"
#include "fuzz/support/reference_pull_diff.hpp"

namespace tarnhold {
namespace {

using Lines = std::vector<std::uint32_t>;

// Keeps a single row of the table: row[j + 1] is the answer for the lines of `a` done so far and
// the first j + 1 lines of `b`. For a = {0, 1} and b = {1, 0, 1} the row becomes {0, 0, 1, 1} and
// then {0, 1, 1, 2}, which gives 2.
std::size_t longest_common_subsequence(const Lines& a, const Lines& b) {
  std::vector<std::size_t> row(b.size() + 1, 0);
  for (std::uint32_t x : a) {
    std::size_t diagonal = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::size_t above = row[j + 1];
      row[j + 1] = x == b[j] ? diagonal + 1 : std::max(row[j], above);
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Checks that the operations walk both texts from start to end without a gap
// and that every equal run pairs equal lines; gives the number of lines
// removed and inserted.
::testing::AssertionResult walks_both_texts(const std::vector<DiffOp>& ops, const Lines& old_lines,
                                            const Lines& new_lines, std::size_t& changed) {
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  // Reset here so that callers can pass the same variable again; after a failure it holds only a
  // partial count.
  changed = 0;
  for (const DiffOp& op : ops) {
    if (op.old_start != old_at || op.new_start != new_at) {
      return ::testing::AssertionFailure() << "gap at " << old_at << "," << new_at;
    }
    // An operation of no length would leave both positions in place and so slip past the gap
    // check.
    if (op.old_len + op.new_len == 0) return ::testing::AssertionFailure() << "empty operation";
    if (op.kind == DiffKind::equal) {
      for (std::size_t i = 0; i < op.old_len; ++i) {
        if (old_lines[op.old_start + i] != new_lines[op.new_start + i]) {
          return ::testing::AssertionFailure() << "unequal lines in an equal run";
        }
      }
    } else {
      changed += op.old_len + op.new_len;
    }
    old_at = op.old_end();
    new_at = op.new_end();
  }
  if (old_at != old_lines.size() || new_at != new_lines.size()) {
    return ::testing::AssertionFailure() << "stops before the end";
  }
  return ::testing::AssertionSuccess();
}

// Both 0 and `max_count` can be drawn as the length, so empty texts occur. `alphabet` must be at
// least 1, since 0 - 1 would wrap round.
Lines random_lines(std::mt19937& random, std::size_t max_count, std::uint32_t alphabet) {
  Lines lines(std::uniform_int_distribution<std::size_t>(0, max_count)(random));
  for (std::uint32_t& line : lines) {
    line = std::uniform_int_distribution<std::uint32_t>(0, alphabet - 1)(random);
  }
  return lines;
}

std::vector<DiffOp> script(const Lines& old_lines, const Lines& new_lines) {
  return shortest_edit_script(std::span<const std::uint32_t>(old_lines),
                              std::span<const std::uint32_t>(new_lines));
}

TEST(ShortestEditScript, IsShortestAndStaysSoThroughCompaction) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const Lines old_lines = random_lines(random, 14, round % 2 == 0 ? 2 : 4);
    const Lines new_lines = random_lines(random, 14, round % 2 == 0 ? 2 : 4);
    // A common line saves one removal and one insertion, hence the factor 2: {0, 1} and {1, 0, 1}
    // give 2 + 3 - 2 * 2 = 1.
    const std::size_t shortest =
        old_lines.size() + new_lines.size() - 2 * longest_common_subsequence(old_lines, new_lines);

    const std::vector<DiffOp> ops = script(old_lines, new_lines);
    std::size_t changed = 0;
    ASSERT_TRUE(walks_both_texts(ops, old_lines, new_lines, changed)) << "round " << round;
    ASSERT_EQ(changed, shortest) << "round " << round;

    const std::vector<DiffOp> compacted = compact_edit_script(
        ops, std::span<const std::uint32_t>(old_lines), std::span<const std::uint32_t>(new_lines));
    ASSERT_TRUE(walks_both_texts(compacted, old_lines, new_lines, changed)) << "round " << round;
    ASSERT_EQ(changed, shortest) << "round " << round;
    ASSERT_TRUE(walks_both_texts(merge_replacements(compacted), old_lines, new_lines, changed));
    ASSERT_EQ(changed, shortest) << "round " << round;
  }
}

std::vector<reference_diff::Op> as_reference(const std::vector<DiffOp>& ops) {
  std::vector<reference_diff::Op> result;
  for (const DiffOp& op : ops) {
    // The cast goes by value, so both enums must number their kinds alike.
    result.push_back({static_cast<reference_diff::Kind>(op.kind), op.old_start, op.old_len,
                      op.new_start, op.new_len});
  }
  return result;
}

// Ranges sharing no line are split by formula instead of searched: whole
// texts, and ranges left between equal lines once the recursion has split.
TEST(ShortestEditScript, ComparingByNumberGivesTheReferenceScriptOnText) {
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    Lines old_ids = random_lines(random, 30, 3);
    Lines new_ids = random_lines(random, 30, 3);
    if (round % 3 == 0) {
      // Numbers from 100 up only on the new side: nothing but the lines
      // below 3 can be shared.
      for (std::uint32_t& id : new_ids) id += 100 * (id % 2);
    }
    // Leaves no line in common: 0, 1 and 2 become 100, 101 and 102. In round 15 both shifts apply,
    // so a 1 ends as 201.
    if (round % 5 == 0) {
      for (std::uint32_t& id : new_ids) id += 100;
    }
    std::vector<std::string> old_text;
    std::vector<std::string> new_text;
    for (std::uint32_t id : old_ids) old_text.push_back(std::to_string(id) + "\n");
    for (std::uint32_t id : new_ids) new_text.push_back(std::to_string(id) + "\n");
    const std::vector<std::string_view> old_views(old_text.begin(), old_text.end());
    const std::vector<std::string_view> new_views(new_text.begin(), new_text.end());
    ASSERT_EQ(as_reference(script(old_ids, new_ids)),
              reference_diff::edit_script(old_views, new_views))
        << "round " << round;
  }
}

// A removal first passes up over the insertion above it, then back down,
// merges with the removal below and slides past the equal line.
TEST(CompactEditScript, PassesOverTheOtherKindAndMergesWithItsOwn) {
  const Lines old_lines = {0, 0, 0, 0};
  const Lines new_lines = {1, 0};
  const std::vector<DiffOp> ops = script(old_lines, new_lines);
  // Pins the input of the compaction first: another script of the same length would lead the
  // expectation below down a different path.
  ASSERT_EQ(ops, (std::vector<DiffOp>{insert_op(0, 0, 1), remove_op(0, 1, 1), remove_op(1, 2, 1),
                                      equal_op(3, 1, 1)}));
  EXPECT_EQ(compact_edit_script(ops, std::span<const std::uint32_t>(old_lines),
                                std::span<const std::uint32_t>(new_lines)),
            (std::vector<DiffOp>{insert_op(0, 0, 1), equal_op(0, 1, 1), remove_op(1, 3, 2)}));
}

}  // namespace
}  // namespace tarnhold
