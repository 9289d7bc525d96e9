/*
 * Tests the way from two texts to a unified diff: splitting into numbered lines, the edit script,
 * its compaction and merging, and the rendered text. Hand-written cases fix the exact output,
 * while seeded random texts are compared with a reference implementation and with what GNU patch
 * makes of the diff. The generators favour repeated lines, mixed line ends and stretches that the
 * two sides do not share. The script tests work on line numbers alone, so a failure there points
 * away from splitting and rendering.
 */
#include "main/pull_diff.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/support/reference_pull_diff.hpp"
#include "support/scratch_dir.hpp"

namespace tarnhold {
namespace {

// Both ends are included, and a `first` above `last` gives an empty text.
std::string numbered_lines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// The views own no bytes, so the texts behind `lines` must outlive the result.
std::vector<std::string_view> lines_of(const DiffLines& lines) {
  std::vector<std::string_view> result;
  for (std::size_t i = 0; i < lines.size(); ++i) result.push_back(lines.line(i));
  return result;
}

TEST(InternLines, KeepsEachOfTheThreeLineEnds) {
  // The line end stays part of its line, and text after the last end forms a line of its own. In
  // "a\r\r\n\n\rb" the first carriage return stands alone because another one follows it, while
  // the second pairs with its line feed. In "0123456\r\n" the carriage return is byte 7 and the
  // line feed byte 8, so the pair is cut by the word boundary.
  const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\nb", {"a\n", "b"}},
      {"a\r\nb\r\n", {"a\r\n", "b\r\n"}},
      {"a\rb\r", {"a\r", "b\r"}},
      {"a\r\r\n\n\rb", {"a\r", "\r\n", "\n", "\r", "b"}},
      {"\n\n", {"\n", "\n"}},
      // Line ends on either side of an eight-byte word boundary.
      {"0123456\r\n01234567\n0123456789abcdef\r",
       {"0123456\r\n", "01234567\n", "0123456789abcdef\r"}},
      {"0123456789abcdefg", {"0123456789abcdefg"}},
  };
  for (const auto& [text, lines] : cases) {
    const InternedTexts texts = intern_lines(text, "");
    EXPECT_EQ(lines_of(texts.old_lines), lines) << text;
    // The other text is empty and holds no lines, so there is nothing to share, however often a
    // line repeats in `text`.
    EXPECT_FALSE(texts.share_a_line);
  }
}

TEST(InternLines, NumbersLinesEqualExactlyWhenTheirBytesAre) {
  // Lines that differ only past the first eight bytes, in their line end or
  // in the last byte of the text, among many distinct lines so that the
  // table grows while numbering.
  std::string old_text = "abcdefgh-1\nabcdefgh-2\nx\r\nx";
  std::string new_text = "x\nabcdefgh-2\nabcdefgh-1\nx\r";
  for (int i = 0; i < 3000; ++i) old_text += "filler " + std::to_string(i) + "\n";
  // Takes every second filler, so the odd-numbered ones exist on the old side alone and the two
  // sides drift apart in position.
  for (int i = 0; i < 3000; i += 2) new_text += "filler " + std::to_string(i) + "\n";
  const InternedTexts texts = intern_lines(old_text, new_text);
  EXPECT_TRUE(texts.share_a_line);
  const std::vector<std::string_view> old_lines = lines_of(texts.old_lines);
  const std::vector<std::string_view> new_lines = lines_of(texts.new_lines);
  auto id_of = [&texts](bool old_side, std::size_t i) {
    return old_side ? texts.old_lines.ids[i] : texts.new_lines.ids[i];
  };
  // Pairs of side and index put both texts in one list, so a single double loop compares lines
  // within a side as well as across.
  std::vector<std::pair<bool, std::size_t>> all;
  for (std::size_t i = 0; i < old_lines.size(); ++i) all.emplace_back(true, i);
  for (std::size_t i = 0; i < new_lines.size(); ++i) all.emplace_back(false, i);
  // Every line against a sample of others: equal numbers for equal text.
  for (std::size_t a = 0; a < all.size(); ++a) {
    // Comparing the full square of some 4500 lines would take about 20 million checks; steps of 97
    // leave about 47 for each line. The start shifts with `a` so that neighbouring lines meet
    // different partners.
    for (std::size_t b = a % 7; b < all.size(); b += 97) {
      const auto [a_old, a_at] = all[a];
      const auto [b_old, b_at] = all[b];
      const std::string_view a_text = a_old ? old_lines[a_at] : new_lines[a_at];
      const std::string_view b_text = b_old ? old_lines[b_at] : new_lines[b_at];
      // Comparing the two truth values tests both directions: equal lines with different numbers
      // fail, and so do different lines given the same number.
      ASSERT_EQ(id_of(a_old, a_at) == id_of(b_old, b_at), a_text == b_text)
          << a_text << " / " << b_text;
    }
  }
  // The first lines of each side are the near misses, such as "x\r\n" against "x\n" and "x\r". The
  // sample above may step over these pairs, so they are checked in full.
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      EXPECT_EQ(texts.old_lines.ids[i] == texts.new_lines.ids[j], old_lines[i] == new_lines[j])
          << i << " " << j;
    }
  }
}

TEST(InternLines, TextsShareALineOnlyWhenBothHoldIt) {
  // The same words with another line end are different lines.
  EXPECT_FALSE(intern_lines("a\r\nb\r\n", "a\nb\n").share_a_line);
  // A line that repeats within one text is not shared.
  EXPECT_FALSE(intern_lines("a\na\n", "").share_a_line);
  EXPECT_TRUE(intern_lines("a\r\nb\n", "b\n").share_a_line);
  EXPECT_TRUE(intern_lines("x", "y\nx").share_a_line);
}

using LineIds = std::vector<std::uint32_t>;

// Works in one row instead of a full table. Before column j is handled, row[j] already belongs to
// the current line of `a`, while row[j + 1] still belongs to the previous one. An empty `a` or `b`
// gives 0.
std::size_t longest_common_subsequence(const LineIds& a, const LineIds& b) {
  std::vector<std::size_t> row(b.size() + 1, 0);
  for (std::uint32_t x : a) {
    std::size_t diagonal = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs it as its diagonal. Without
      // it a line of `a` could be matched twice: {0} against {0, 0} would give 2 instead of 1.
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
::testing::AssertionResult walks_both_texts(const std::vector<DiffOp>& ops,
                                            const LineIds& old_lines, const LineIds& new_lines,
                                            std::size_t& changed) {
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  // Set to zero at the start, so the tests below can reuse one variable for several scripts.
  changed = 0;
  for (const DiffOp& op : ops) {
    // Both positions are compared, also for a removal or an insertion, so an operation must name
    // the right place on the side it does not touch.
    if (op.old_start != old_at || op.new_start != new_at) {
      return ::testing::AssertionFailure() << "gap at " << old_at << "," << new_at;
    }
    if (op.old_len + op.new_len == 0) return ::testing::AssertionFailure() << "empty operation";
    if (op.kind == DiffKind::equal) {
      for (std::size_t i = 0; i < op.old_len; ++i) {
        if (old_lines[op.old_start + i] != new_lines[op.new_start + i]) {
          return ::testing::AssertionFailure() << "unequal lines in an equal run";
        }
      }
    } else {
      // Counts both sides, so a merged replacement costs as much as the removal and insertion it
      // stands for.
      changed += op.old_len + op.new_len;
    }
    old_at = op.old_end();
    new_at = op.new_end();
  }
  // The loop checks only where operations begin, so the end of the last one is checked here. An
  // empty script passes only when both texts are empty.
  if (old_at != old_lines.size() || new_at != new_lines.size()) {
    return ::testing::AssertionFailure() << "stops before the end";
  }
  return ::testing::AssertionSuccess();
}

// The length and then the lines are drawn from the caller's engine, so one more draw anywhere
// changes the rounds after it. `alphabet` must not be 0.
LineIds random_lines(std::mt19937& random, std::size_t max_count, std::uint32_t alphabet) {
  LineIds lines(std::uniform_int_distribution<std::size_t>(0, max_count)(random));
  for (std::uint32_t& line : lines) {
    line = std::uniform_int_distribution<std::uint32_t>(0, alphabet - 1)(random);
  }
  return lines;
}

std::vector<DiffOp> script(const LineIds& old_lines, const LineIds& new_lines) {
  return shortest_edit_script(std::span<const std::uint32_t>(old_lines),
                              std::span<const std::uint32_t>(new_lines));
}

TEST(ShortestEditScript, IsShortestAndStaysSoThroughCompaction) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    // Two or four distinct lines in texts of at most 14 make repeats common, so that several
    // shortest scripts often exist and compaction has room to move changes.
    const LineIds old_lines = random_lines(random, 14, round % 2 == 0 ? 2 : 4);
    const LineIds new_lines = random_lines(random, 14, round % 2 == 0 ? 2 : 4);
    // The lines outside the common subsequence must be removed or inserted. With 5 old lines, 4
    // new ones and 3 in common, that is 5 + 4 - 6 = 3 changes.
    const std::size_t shortest =
        old_lines.size() + new_lines.size() - 2 * longest_common_subsequence(old_lines, new_lines);

    const std::vector<DiffOp> ops = script(old_lines, new_lines);
    std::size_t changed = 0;
    ASSERT_TRUE(walks_both_texts(ops, old_lines, new_lines, changed)) << "round " << round;
    ASSERT_EQ(changed, shortest) << "round " << round;

    const std::vector<DiffOp> compacted = compact_edit_script(
        ops, std::span<const std::uint32_t>(old_lines), std::span<const std::uint32_t>(new_lines));
    // Compaction may move and join operations, but the result must still walk both texts and
    // change as many lines as before.
    ASSERT_TRUE(walks_both_texts(compacted, old_lines, new_lines, changed)) << "round " << round;
    ASSERT_EQ(changed, shortest) << "round " << round;
    ASSERT_TRUE(walks_both_texts(merge_replacements(compacted), old_lines, new_lines, changed));
    ASSERT_EQ(changed, shortest) << "round " << round;
  }
}

std::vector<reference_diff::Op> as_reference(const std::vector<DiffOp>& ops) {
  std::vector<reference_diff::Op> result;
  for (const DiffOp& op : ops) {
    // Kinds are carried over by their numeric value, so the two enums have to list them in the
    // same order.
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
    LineIds old_ids = random_lines(random, 30, 3);
    LineIds new_ids = random_lines(random, 30, 3);
    // Of the numbers 0 to 2 only 1 is odd, so it becomes 101 on the new side while 0 and 2 can
    // still match.
    if (round % 3 == 0) {
      // Numbers from 100 up only on the new side: nothing but the lines
      // below 3 can be shared.
      for (std::uint32_t& id : new_ids) id += 100 * (id % 2);
    }
    // Puts the whole new side out of reach, so these rounds have no line in common.
    if (round % 5 == 0) {
      for (std::uint32_t& id : new_ids) id += 100;
    }
    std::vector<std::string> old_text;
    std::vector<std::string> new_text;
    // The decimal text is equal exactly when the number is, so a search by number and one by text
    // face the same problem.
    for (std::uint32_t id : old_ids) old_text.push_back(std::to_string(id) + "\n");
    for (std::uint32_t id : new_ids) new_text.push_back(std::to_string(id) + "\n");
    const std::vector<std::string_view> old_views(old_text.begin(), old_text.end());
    const std::vector<std::string_view> new_views(new_text.begin(), new_text.end());
    // Asks for the same operations, not just the same number of changes, so the choice between
    // equally short scripts counts too.
    ASSERT_EQ(as_reference(script(old_ids, new_ids)),
              reference_diff::edit_script(old_views, new_views))
        << "round " << round;
  }
}

// A removal first passes up over the insertion above it, then back down,
// merges with the removal below and slides past the equal line.
TEST(CompactEditScript, PassesOverTheOtherKindAndMergesWithItsOwn) {
  const LineIds old_lines = {0, 0, 0, 0};
  const LineIds new_lines = {1, 0};
  const std::vector<DiffOp> ops = script(old_lines, new_lines);
  // Checked first because the compaction below depends on this exact order. Two removals with
  // nothing between them, of one and of two lines, come out below as one removal of three.
  ASSERT_EQ(ops, (std::vector<DiffOp>{insert_op(0, 0, 1), remove_op(0, 1, 1), remove_op(1, 2, 1),
                                      equal_op(3, 1, 1)}));
  EXPECT_EQ(compact_edit_script(ops, std::span<const std::uint32_t>(old_lines),
                                std::span<const std::uint32_t>(new_lines)),
            (std::vector<DiffOp>{insert_op(0, 0, 1), equal_op(0, 1, 1), remove_op(1, 3, 2)}));
}

struct DiffCase {
  const char* what;
  std::string old_text;
  std::string new_text;
  std::string diff;  // without the two header lines; empty when there is no hunk
};

// Added to the expected text only for cases with a hunk; without one the output is empty and has
// no header either.
const std::string kHeader = "--- tarnhold.yaml\n+++ tarnhold.yaml (pulled)\n";

TEST(RenderPullDiff, GivesTheExactUnifiedText) {
  const DiffCase cases[] = {
      {"example", "vms:\n  web:\n    nixconf: web\n    role: web\n    vcpus: 2\n",
       "vms:\n  web:\n    nixconf: web\n    role: web\n    vcpus: 4\n",
       "@@ -2,4 +2,4 @@\n   web:\n     nixconf: web\n     role: web\n-    vcpus: 2\n"
       "+    vcpus: 4\n"},
      {"no file", "", "a\nb\nc\n", "@@ -0,0 +1,3 @@\n+a\n+b\n+c\n"},
      {"no file, one line", "", "a\n", "@@ -0,0 +1 @@\n+a\n"},
      {"both empty", "", "", ""},
      {"equal texts", "a\nb\n", "a\nb\n", ""},
      {"old lacks the final line feed", "a\nb", "a\nb\n",
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"new lacks the final line feed", "a\nb\n", "a\nb",
       "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
      {"unterminated last line as context", "a\nb\nc", "x\nb\nc",
       "@@ -1,3 +1,3 @@\n-a\n+x\n b\n c\n\\ No newline at end of file\n"},
      {"carriage return and line feed", "a\r\nb\r\n", "a\nb\n",
       "@@ -1,2 +1,2 @@\n-a\r\n-b\r\n+a\n+b\n"},
      {"lone carriage returns", "a\rb\rc\r", "a\rx\rc\r", "@@ -1,3 +1,3 @@\n a\r-b\r+x\r c\r"},
      {"six lines between changes", "x\n1\n2\n3\n4\n5\n6\ny\n", "X\n1\n2\n3\n4\n5\n6\nY\n",
       "@@ -1,8 +1,8 @@\n-x\n+X\n 1\n 2\n 3\n 4\n 5\n 6\n-y\n+Y\n"},
      {"seven lines between changes", "x\n1\n2\n3\n4\n5\n6\n7\ny\n", "X\n1\n2\n3\n4\n5\n6\n7\nY\n",
       "@@ -1,4 +1,4 @@\n-x\n+X\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-y\n+Y\n"},
      {"first line", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "@@ -1,4 +1,4 @@\n-a\n+A\n b\n c\n d\n"},
      {"last line", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n", "@@ -2,4 +2,4 @@\n b\n c\n d\n-e\n+E\n"},
      {"removal of the only line", "a\n", "", "@@ -1 +0,0 @@\n-a\n"},
      {"insertion after the last line", "a\nb\nc\nd\n", "a\nb\nc\nd\ne\n",
       "@@ -2,3 +2,4 @@\n b\n c\n d\n+e\n"},
      {"insertion kept low", "a\nb\nx\n", "a\nb\na\nb\nx\n",
       "@@ -1,3 +1,5 @@\n a\n b\n+a\n+b\n x\n"},
      {"removal kept low", "a\nb\na\nb\nx\n", "a\nb\nx\n", "@@ -1,5 +1,3 @@\n a\n b\n-a\n-b\n x\n"},
      {"a change passes over the other kind", "b\nb\n", "a\nb\n", "@@ -1,2 +1,2 @@\n+a\n b\n-b\n"},
      {"swapped lines", "a\nb\n", "b\na\n", "@@ -1,2 +1,2 @@\n+b\n a\n-b\n"},
      {"over a hundred lines", numbered_lines(1, 150),
       numbered_lines(1, 74) + "changed\n" + numbered_lines(76, 119) + numbered_lines(121, 150),
       "@@ -72,7 +72,7 @@\n line 72\n line 73\n line 74\n-line 75\n+changed\n line 76\n"
       " line 77\n line 78\n@@ -117,7 +117,6 @@\n line 117\n line 118\n line 119\n-line 120\n"
       " line 121\n line 122\n line 123\n"},
  };
  for (const DiffCase& c : cases) {
    const std::string expected = c.diff.empty() ? "" : kHeader + c.diff;
    EXPECT_EQ(render_pull_diff("tarnhold.yaml", c.old_text, c.new_text), expected) << c.what;
  }
}

TEST(RenderPullDiff, HeadsBothSidesWithTheNameAsGiven) {
  // The path goes into both header lines unchanged, with its space and "../"; only the new side
  // gets the suffix.
  EXPECT_EQ(render_pull_diff("../my dir/m.yaml", "a\n", "b\n"),
            "--- ../my dir/m.yaml\n+++ ../my dir/m.yaml (pulled)\n@@ -1 +1 @@\n-a\n+b\n");
}

// Random texts over a few distinct lines, so that equal lines repeat and the
// algorithm's choices matter; some texts lack their final line feed.
class TextGenerator {
 public:
  // One engine serves the methods, so the seed and the order of calls together decide the texts.
  explicit TextGenerator(unsigned seed) : random_(seed) {}

  std::string line() {
    // These lines are all terminated; a missing final line end comes from join() alone.
    static const char* const kLines[] = {"a\n", "b\n", "c\n", "key: value\n", "  - x\r\n", "\n"};
    return kLines[pick(std::size(kLines))];
  }

  std::vector<std::string> lines(std::size_t max_count) {
    std::vector<std::string> result(pick(max_count + 1));
    for (std::string& each : result) each = line();
    return result;
  }

  // Each line kept, dropped, replaced or followed by new lines.
  std::vector<std::string> mutate(const std::vector<std::string>& lines) {
    // Of ten equally likely rolls, 0 drops the line, 1 puts random lines in its place, 2 swaps it
    // for one random line, and 3 to 9 keep it.
    std::vector<std::string> result;
    for (const std::string& line : lines) {
      const std::size_t roll = pick(10);
      if (roll == 0) continue;
      if (roll == 1) {
        // Adds zero to three lines and not the original. `this->` is needed because the parameter
        // hides the method of the same name.
        for (std::string& extra : this->lines(3)) result.push_back(std::move(extra));
        continue;
      }
      result.push_back(roll == 2 ? this->line() : line);
    }
    return result;
  }

  std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    // Drops a whole line end: a lone carriage return is a line end that
    // patch cannot express.
    if (!text.empty() && pick(4) == 0) {
      // The line feed goes first, then a carriage return that stood before it: "  - x\r\n" becomes
      // "  - x". Taking only the line feed would leave that lone carriage return.
      text.pop_back();
      if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    return text;
  }

  // Gives 0 to bound - 1, so `bound` must be at least 1; a 0 would wrap round to the largest
  // value.
  std::size_t pick(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

 private:
  std::mt19937 random_;
};

class PatchRoundTrip : public ::testing::Test {
 protected:
  // The old text patched with `diff` by GNU patch.
  std::string patched(const std::string& old_text, const std::string& diff) {
    dir_.write("old", old_text);
    dir_.write("diff", diff);
    // A file left from an earlier round could otherwise be read as the result of this one.
    std::filesystem::remove(dir_ / "out");
    // With --binary patch leaves carriage returns as they are, --force keeps it from asking
    // questions, and -o writes the result to a separate file. The quotes allow spaces in the
    // directory's path.
    const std::string command = "patch --quiet --force --binary -o '" + (dir_ / "out").string() +
                                "' '" + (dir_ / "old").string() + "' '" + (dir_ / "diff").string() +
                                "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A shell that could not start, an end by signal and a non-zero exit code are treated alike.
    // The text returned cannot be built from the generator's lines, so the comparison in the test
    // fails.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "patch failed";
    return dir_.read("out");
  }

  testing::ScratchDir dir_;
};

TEST_F(PatchRoundTrip, PatchTurnsTheOldTextIntoTheNewOne) {
  TextGenerator generator(20240611);
  for (int round = 0; round < 150; ++round) {
    // Every tenth pair is long enough to be compared by line numbers.
    const std::size_t size = round % 10 == 0 ? 240 : 24;
    const std::vector<std::string> old_lines = generator.lines(size);
    const std::string old_text = generator.join(old_lines);
    const std::string new_text = generator.join(generator.mutate(old_lines));
    const std::string diff = render_pull_diff("m.yaml", old_text, new_text);
    // The changes can cancel out or never happen. The diff is then empty, and patch is not run.
    if (old_text == new_text) {
      EXPECT_EQ(diff, "");
      continue;
    }
    ASSERT_EQ(patched(old_text, diff), new_text) << "old:\n" << old_text << "\ndiff:\n" << diff;
  }
}

// Texts built from blocks: runs kept in both, runs whose lines only one side
// holds (as a CRLF copy makes them), and runs over a few repeating lines, so
// that ranges sharing no line turn up inside the recursion, between equal
// lines, as well as whole.
std::pair<std::string, std::string> block_texts(TextGenerator& generator) {
  std::string old_text;
  std::string new_text;
  // Runs on across the blocks, so a kept line occurs once in each text and can only match its own
  // copy.
  int unique = 0;
  const std::size_t blocks = 1 + generator.pick(6);
  for (std::size_t block = 0; block < blocks; ++block) {
    // Blocks in even places have at most 3 lines and those in odd places up to 59, so short runs
    // alternate with long ones.
    const std::size_t size = generator.pick(block % 2 == 0 ? 4 : 60);
    switch (generator.pick(4)) {
      case 0:
        for (std::size_t i = 0; i < size; ++i) {
          const std::string line = "kept " + std::to_string(unique++) + "\n";
          old_text += line;
          new_text += line;
        }
        break;
      case 1: {
        // Drawn apart from `size`, so the two unshared runs usually differ in length and either
        // may be empty.
        const std::size_t new_size = generator.pick(60);
        for (std::size_t i = 0; i < size; ++i) old_text += "only old " + std::to_string(i) + "\r\n";
        for (std::size_t i = 0; i < new_size; ++i)
          new_text += "only new " + std::to_string(i) + "\n";
        break;
      }
      case 2:
        for (std::size_t i = 0; i < size; ++i) old_text += generator.line();
        // The count is drawn once, in the initialiser, and counted down; it can exceed the old
        // side's by one.
        for (std::size_t i = generator.pick(size + 2); i > 0; --i) new_text += generator.line();
        break;
      default:
        for (std::size_t i = 0; i < size; ++i) {
          const std::string line = "line " + std::to_string(i) + "\n";
          old_text += line;
          new_text += line.substr(0, line.size() - 1) + "\r\n";
        }
    }
  }
  return {old_text, new_text};
}

TEST(RenderPullDiff, GivesTheReferenceTextByteForByte) {
  TextGenerator generator(5151);
  for (int round = 0; round < 3000; ++round) {
    std::string old_text;
    std::string new_text;
    if (round % 2 == 0) {
      std::tie(old_text, new_text) = block_texts(generator);
    } else {
      // One round in ten uses texts of up to 300 lines.
      const std::vector<std::string> old_lines = generator.lines(round % 10 == 1 ? 300 : 30);
      old_text = generator.join(old_lines);
      new_text = generator.join(generator.mutate(old_lines));
    }
    ASSERT_EQ(render_pull_diff("m.yaml", old_text, new_text),
              reference_diff::render_pull_diff("m.yaml", old_text, new_text))
        << "round " << round << "\nold:\n"
        << old_text << "\nnew:\n"
        << new_text;
  }
}

TEST(RenderPullDiff, ACopyWithOtherLineEndsIsOneReplacement) {
  const std::string pulled = numbered_lines(1, 400);
  std::string crlf;
  for (int i = 1; i <= 400; ++i) crlf += "line " + std::to_string(i) + "\r\n";
  // None of the four pairs shares a line. The last one cuts the pulled text after 50 bytes, which
  // leaves seven whole lines of 7 bytes and an unterminated "l".
  for (const auto& [old_text, new_text] :
       {std::pair{crlf, pulled}, std::pair{pulled, crlf}, std::pair{crlf + "x", pulled},
        std::pair{crlf, pulled.substr(0, 50)}}) {
    const std::string diff = render_pull_diff("m.yaml", old_text, new_text);
    EXPECT_EQ(diff, reference_diff::render_pull_diff("m.yaml", old_text, new_text));
    // A hunk header holds four of these signs and the lines themselves hold none, so 4 means a
    // single hunk.
    EXPECT_EQ(std::count(diff.begin(), diff.end(), '@'), 4) << "one hunk";
  }
}

}  // namespace
}  // namespace tarnhold
