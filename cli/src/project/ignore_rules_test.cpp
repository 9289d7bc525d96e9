/*
 * Checks a parser and matcher of ignore rules against one shared table of rule texts and expected
 * decisions. The table is used twice: first by asking IgnoreRules::excludes directly, then by
 * laying the same paths out in a scratch repository and asking git. Queries marked as read
 * differently by git are left out of the second comparison, so both readings stay tied to one set
 * of expectations. The remaining tests fix the exact text of parse errors, the error for a file
 * that cannot be read, and the case of a text without rules.
 */
#include "project/ignore_rules.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/pack_test_support.hpp"

namespace tarnhold {
namespace {

using testing::run_command;
using testing::ScratchDir;
using testing::shell_quote;

// One path to ask about and the decision expected for it. Initialisers that give two values leave
// git_agrees true, so a difference from git has to be stated with an explicit third value.
struct Query {
  std::string path;  // a trailing "/" marks a directory
  bool excluded;
  // False where git reads the rule otherwise: it has no alternates, does not
  // take "lib\/" as the directory lib, and matches nothing with an unclosed "[".
  bool git_agrees = true;
};

// The queries of one set are also created side by side in one directory, so a set must not name
// the same path both as a file and as a directory.
struct RuleSet {
  std::string name;
  std::string rules;
  std::vector<Query> queries;
};

bool is_directory(const Query& q) {
  return q.path.ends_with('/');
}
// Drops the directory mark, since the kind of the entry travels separately: "src/build/" is asked
// as the path "src/build" with the directory flag set.
std::string relative(const Query& q) {
  return is_directory(q) ? q.path.substr(0, q.path.size() - 1) : q.path;
}

// The last rule that matches decides: "keep.log" matches "*.log" and then "!keep.log", so it is
// expected to be kept, while "!*.c" followed by "*.c" leaves "m.c" excluded.
const std::vector<RuleSet>& rule_sets() {
  static const std::vector<RuleSet> sets = {
      {"name at any depth, negated later",
       "*.log\n!keep.log\n",
       {{"a.log", true},
        {"d/b.log", true},
        {"keep.log", false},
        {"d/keep.log", false},
        {"a.txt", false},
        {"log/", false}}},
      {"directory only",
       "build/\n",
       {{"build/", true}, {"src/build/", true}, {"x/build", false}, {"src/y/build", false}}},
      {"anchored",
       "/out\n",
       {{"out", true}, {"src/out/", false}, {"src/x/out", false}, {"outer", false}}},
      {"pattern with a slash is matched from the root",
       "docs/*.md\n",
       {{"docs/a.md", true}, {"docs/x/a.md", false}, {"x/docs/a.md", false}}},
      {"double star suffix and infix",
       "vendor/**\nsrc/**/gen\n",
       {{"vendor/", false},
        {"vendor/a", true},
        {"vendor/x/y", true},
        {"src/gen", true},
        {"src/a/b/gen", true},
        {"srcgen", false}}},
      {"double star prefix",
       "**/cache\n**/tmp/*.o\n",
       {{"cache/", true},
        {"a/b/cache", true},
        {"tmp/x.o", true},
        {"a/tmp/x.o", true},
        {"a/tmp/y/x.o", false}}},
      {"comments, blanks and escapes",
       "# comment\n\n\\#hash\n\\!bang\ntrail   \nspace\\ \n",
       {{"#hash", true},
        {"!bang", true},
        {"# comment", false},
        {"trail", true},
        {"trail   ", false},
        {"space ", true},
        {"space", false}}},
      {"carriage returns before line feeds are dropped",
       "a.tmp\r\nb.tmp\r\n",
       {{"a.tmp", true}, {"b.tmp", true}}},
      {"classes and alternates",
       "[ab].c\n*.{md,txt}\nx[!0-9]\n",
       {{"a.c", true},
        {"c.c", false},
        {"n.md", true, false},
        {"d/n.txt", true, false},
        {"xa", true},
        {"x1", false},
        {"n.rs", false}}},
      {"a later plain rule wins over an earlier negation", "!*.c\n*.c\n", {{"m.c", true}}},
      {"an empty negation, also with blanks after it, brings nothing back",
       "*.log\nbuild/\n!\n!   \n!\t\n",
       {{"a.log", true},
        {"d/b.log", true},
        {"build/", true},
        {"x/build/", true},
        {"a.txt", false}}},
      {"only the recursive prefix matches nothing",
       "**//\n",
       {{"d/", false}, {"d/e/", false}, {"f", false}, {"d/f", false}}},
      {"escaped trailing slash stays directory-only",
       "lib\\/\n",
       {{"lib/", true, false}, {"x/lib", false}}},
      {"unclosed bracket is an ordinary character", "[x\n", {{"[x", true, false}, {"x", false}}},
      {"backslash inside a class", "[\\]]z\n", {{"]z", true}, {"\\z", false}}},
  };
  return sets;
}

// The streamed error() is evaluated only when the expectation fails, so a successful parse never
// touches it. A failure is recorded without ending the test, and the default rules returned then
// let the caller go on.
IgnoreRules parse_or_fail(const std::string& text) {
  auto rules = IgnoreRules::parse(text, ".tarnholdignore");
  EXPECT_TRUE(rules.has_value()) << rules.error();
  return rules ? std::move(*rules) : IgnoreRules{};
}

TEST(IgnoreRules, DecideEachEntry) {
  for (const RuleSet& set : rule_sets()) {
    IgnoreRules rules = parse_or_fail(set.rules);
    for (const Query& q : set.queries)
      EXPECT_EQ(rules.excludes(relative(q), is_directory(q)), q.excluded)
          << set.name << ": " << q.path;
  }
}

// The same decisions as git's own reading of the same rules, where the two agree.
TEST(IgnoreRules, AgreeWithGit) {
  // Without a git to run there is nothing to compare with, so the test is skipped instead of
  // failing.
  if (run_command("git --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no git";
  for (const RuleSet& set : rule_sets()) {
    // A new repository for each set keeps the rules and files of one set from affecting the next.
    ScratchDir repo;
    ASSERT_EQ(run_command("git init -q " + shell_quote(repo.path())).status, 0);
    testing::write_file(repo / ".gitignore", set.rules);
    std::string stdin_paths;
    for (const Query& q : set.queries) {
      // The query is sent without its trailing slash, so git learns from the disk whether the path
      // is a directory. A rule such as "build/" would not match if the entry were missing or were
      // a plain file.
      if (is_directory(q))
        std::filesystem::create_directories(repo / relative(q));
      else
        testing::write_file(repo / relative(q), "");
      stdin_paths += relative(q) + '\n';
    }
    testing::write_file(repo / "queries", stdin_paths);
    // The exit status is not checked because git check-ignore also returns nonzero when no path is
    // ignored, as in the set whose rules match nothing. Its output lists the ignored paths, one on
    // each line.
    auto git = run_command("cd " + shell_quote(repo.path()) +
                           " && git check-ignore --no-index --stdin < queries");
    std::set<std::string> ignored;
    std::istringstream lines(git.output);
    for (std::string line; std::getline(lines, line);) ignored.insert(line);
    for (const Query& q : set.queries) {
      if (!q.git_agrees) continue;
      EXPECT_EQ(ignored.contains(relative(q)), q.excluded) << set.name << ": " << q.path;
    }
  }
}

TEST(IgnoreRules, BadRulesAreReportedOnePerLine) {
  auto rules =
      IgnoreRules::parse("ok\n*.{a,b\n# fine\n[z-a]  \ngood/\n\\\n", "src/.tarnholdignore");
  ASSERT_FALSE(rules.has_value());
  EXPECT_EQ(rules.error(),
            "src/.tarnholdignore: line 2: error parsing glob '*.{a,b': unclosed alternate group; "
            "missing '}' (maybe escape '{' with '[{]'?)\n"
            "src/.tarnholdignore: line 4: error parsing glob '[z-a]': invalid range; 'z' > 'a'\n"
            "src/.tarnholdignore: line 6: error parsing glob '\\': dangling '\\'");
}

TEST(IgnoreRules, InvalidUtf8EndsTheReadingAtItsLine) {
  auto rules = IgnoreRules::parse("a}\nok\nbad\xFF\n{x\n", "i");
  ASSERT_FALSE(rules.has_value());
  EXPECT_EQ(rules.error(),
            "i: line 1: error parsing glob 'a}': unopened alternate group; missing '{' (maybe "
            "escape '}' with '[}]'?)\n"
            "i: line 3: the line is not valid UTF-8");
}

// The path appears both as a field of the error and at the front of its reason, ahead of the
// system's message.
TEST(IgnoreRules, UnreadableFileNamesItsPath) {
  ScratchDir dir;
  auto rules = IgnoreRules::read_file(dir / "missing");
  ASSERT_FALSE(rules.has_value());
  EXPECT_EQ(rules.error().kind(), PackError::Kind::Invalid);
  EXPECT_EQ(rules.error().path(), dir / "missing");
  EXPECT_EQ(rules.error().reason(),
            (dir / "missing").string() + ": No such file or directory (os error 2)");
}

TEST(IgnoreRules, EmptyOrCommentOnlyFileHasNoRules) {
  EXPECT_TRUE(parse_or_fail("").empty());
  EXPECT_TRUE(parse_or_fail("# only\n\n   \n").empty());
}

}  // namespace
}  // namespace tarnhold
