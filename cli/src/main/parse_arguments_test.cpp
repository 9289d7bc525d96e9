/*
 * Checks the command-line parser and its two suggestion helpers against literal expectations,
 * without touching the process's arguments or environment. A case's words and variables go through
 * parse, which calls parse_command_line with a map in place of the real environment. The variant
 * that comes back is then flattened: describe turns a whole successful record into one line, while
 * exit_of takes out the ParseExit so status, stream and text can be checked separately. Tests
 * share no mutable state and can run in any order. The expected messages are written out in full,
 * so rewording an error means changing its row here too.
 */
#include "main/parse_arguments.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace tarnhold {
namespace {

using Env = std::map<std::string, std::string>;

// Cases leave out the program name, so it is put in front here; parse({}) thus stands for running
// the program with no arguments. The lookup holds env by reference, which is enough because it is
// used only during this call, and a defaulted env lives until the end of the caller's full
// expression.
std::variant<Args, ParseExit> parse(std::vector<std::string> words, const Env& env = {}) {
  words.insert(words.begin(), "tarnhold");
  return parse_command_line(words, [&](const std::string& name) -> std::optional<std::string> {
    auto found = env.find(name);
    // An unset variable gives nullopt and one set to nothing gives an empty string, so cases can
    // tell the parser either of the two.
    if (found == env.end()) return std::nullopt;
    return found->second;
  });
}

// Tests whether the optional holds a path, not whether that path is empty: an absent one shows as
// "-", a present but empty one as nothing.
std::string shown(const std::optional<std::filesystem::path>& path) {
  return path ? path->string() : "-";
}

// One line per parse, so a table of cases can name the whole expected record.
struct Describe {
  // std::visit needs an overload for each alternative of Command, so adding a subcommand's options
  // to that variant stops this file compiling until Describe can show them.
  std::string operator()(const PlanOptions& o) const {
    return "plan file=" + o.file.string() + " out=" + shown(o.out);
  }
  std::string operator()(const ApplyOptions& o) const {
    std::string text = "apply file=" + o.file.string() + " plan=" + shown(o.plan) + " allow=";
    // Brackets around each entry keep order, repeats and commas visible: `--allow b:x/y
    // --allow=a:x/y,z` shows as [b:x/y][a:x/y,z], two values with the comma left inside the
    // second.
    for (const auto& allow : o.allow) text += "[" + allow + "]";
    return text;
  }
  std::string operator()(const ExportOptions& o) const { return "export out=" + shown(o.out); }
  std::string operator()(const PullOptions& o) const {
    return "pull file=" + o.file.string() + (o.write ? " write" : "");
  }
  std::string operator()(const UnlockOptions& o) const {
    return std::string("unlock") + (o.yes ? " yes" : "");
  }
};

// Also accepts a ParseExit, so a row that was expected to parse but did not shows the parser's
// message in the failed comparison instead of throwing from std::get.
std::string describe(const std::variant<Args, ParseExit>& parsed) {
  if (const auto* exit = std::get_if<ParseExit>(&parsed))
    return "exit " + std::to_string(exit->status) + ": " + exit->text;
  const auto& args = std::get<Args>(parsed);
  return args.endpoint + " " + args.token + " " + std::visit(Describe{}, args.command);
}

// ADD_FAILURE marks the test failed but lets it go on, and unlike FAIL it can be used in a
// function that returns a value. The default ParseExit handed back has status 0, to_stdout false
// and empty text, so the caller's own checks run on harmless values.
ParseExit exit_of(const std::variant<Args, ParseExit>& parsed) {
  if (const auto* exit = std::get_if<ParseExit>(&parsed)) return *exit;
  ADD_FAILURE() << "parsed into " << describe(parsed);
  return {};
}

// Written out again rather than taken from the definition header, so a changed default endpoint
// shows up as a failure here.
constexpr const char* kDefault = "https://api.tarnhold.dev";

TEST(ParseCommandLine, FillsTheChosenCommandsRecord) {
  struct Case {
    std::vector<std::string> words;
    Env env;
    std::string expected;
  };
  // A std::string, because two character pointers cannot be joined with + in the rows below.
  const std::string d = kDefault;
  // Each row compares the whole record, so defaults the words did not mention are checked as well.
  // The byte 0xff is accepted in a `-f` path here, while the same byte in a token is an error in
  // the usage table.
  const Case cases[] = {
      {{"--token", "t", "plan"}, {}, d + " t plan file=tarnhold.yaml out=-"},
      {{"--token=t", "plan", "-f", "m.yaml", "--out", "p.json"},
       {},
       d + " t plan file=m.yaml out=p.json"},
      {{"--token", "t", "plan", "--file=m.yaml"}, {}, d + " t plan file=m.yaml out=-"},
      {{"plan"},
       {{"TARNHOLD_TOKEN", "e:t"}, {"TARNHOLD_ENDPOINT", "http://127.0.0.1:9"}},
       "http://127.0.0.1:9 e:t plan file=tarnhold.yaml out=-"},
      // The command line wins over the environment.
      {{"--endpoint", "http://c", "--token", "c", "plan"},
       {{"TARNHOLD_TOKEN", "e"}, {"TARNHOLD_ENDPOINT", "http://e"}},
       "http://c c plan file=tarnhold.yaml out=-"},
      // An empty variable is as good as none.
      {{"--token", "t", "export"}, {{"TARNHOLD_ENDPOINT", ""}}, d + " t export out=-"},
      {{"--token", "t", "apply", "--plan", "saved.json"},
       {},
       d + " t apply file=tarnhold.yaml plan=saved.json allow="},
      {{"--token", "t", "apply", "-f", "m.yaml", "--allow", "b:x/y", "--allow=a:x/y,z"},
       {},
       d + " t apply file=m.yaml plan=- allow=[b:x/y][a:x/y,z]"},
      {{"--token", "t", "apply", "--allow", "data-loss:disks/d", "--allow", "data-loss:disks/d"},
       {},
       d + " t apply file=tarnhold.yaml plan=- allow=[data-loss:disks/d][data-loss:disks/d]"},
      {{"--token", "t", "export", "-o", "out.yaml"}, {}, d + " t export out=out.yaml"},
      {{"--token", "t", "export", "--out", "out.yaml"}, {}, d + " t export out=out.yaml"},
      {{"--token", "t", "pull"}, {}, d + " t pull file=tarnhold.yaml"},
      {{"--token", "t", "pull", "--write", "-f", "m.yaml"}, {}, d + " t pull file=m.yaml write"},
      {{"--token", "t", "unlock"}, {}, d + " t unlock"},
      {{"--token", "t", "unlock", "--yes"}, {}, d + " t unlock yes"},
      // Paths are bytes, not text.
      {{"--token", "t", "plan", "-f", "\xff.yaml"}, {}, d + " t plan file=\xff.yaml out=-"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parse(c.words, c.env)), c.expected) << c.expected;
}

// Rows with several problems also fix which one is reported: `--tokn t plan` lacks a token too,
// yet only the unknown option is named. The last line's help command varies as well: a repeated
// `--token` before plan points to plan's help, a missing token to the root's.
TEST(ParseCommandLine, UsageErrorsAreOneMessageOnStandardErrorWithStatusTwo) {
  struct Case {
    std::vector<std::string> words;
    std::string text;
  };
  // Not every suggestion can come from edit distance: `-o` is three edits from `--out`, more than
  // a third of its five characters, and is still answered with it. The clash of `--plan` and
  // `--file` depends on the file being given, since `apply --plan saved.json` alone parses with
  // the default file.
  const Case cases[] = {
      {{"--token", "t"},
       "tarnhold: a subcommand is required\nRun 'tarnhold --help' for more information.\n"},
      {{"--token", "t", "pln"},
       "tarnhold: unknown subcommand 'pln'\nDid you mean 'plan'?\nRun 'tarnhold --help' for more "
       "information.\n"},
      {{"--token", "t", "status"},
       "tarnhold: unknown subcommand 'status'\nRun 'tarnhold --help' for more information.\n"},
      {{"--tokn", "t", "plan"},
       "tarnhold: unknown option '--tokn'\nDid you mean '--token'?\nRun 'tarnhold --help' for more "
       "information.\n"},
      {{"--token", "t", "plan", "--fiel", "m.yaml"},
       "tarnhold: unknown option '--fiel' for 'tarnhold plan'\nDid you mean '--file'?\n"
       "Run 'tarnhold plan --help' for more information.\n"},
      {{"--token", "t", "plan", "-o", "p.json"},
       "tarnhold: unknown option '-o' for 'tarnhold plan'\nDid you mean '--out'?\n"
       "Run 'tarnhold plan --help' for more information.\n"},
      {{"plan", "--token", "t"},
       "tarnhold: '--token' is an option of 'tarnhold', not of 'tarnhold plan'\n"
       "Give it before the subcommand: tarnhold --token TOKEN plan\n"
       "Run 'tarnhold plan --help' for more information.\n"},
      {{"--token", "t", "plan", "stray"},
       "tarnhold: unexpected argument 'stray' for 'tarnhold plan'\nRun 'tarnhold plan --help' for "
       "more information.\n"},
      {{"--token", "t", "apply", "--allow", "a", "b"},
       "tarnhold: unexpected argument 'b' for 'tarnhold apply'\nRun 'tarnhold apply --help' for "
       "more information.\n"},
      {{"--token", "t", "unlock", "--", "--yes"},
       "tarnhold: unexpected argument '--yes'\nRun 'tarnhold --help' for more information.\n"},
      {{"plan"},
       "tarnhold: '--token' is required: give it or set TARNHOLD_TOKEN\n"
       "Run 'tarnhold --help' for more information.\n"},
      {{"--token", "t", "plan", "--out"},
       "tarnhold: '--out' needs a value\nRun 'tarnhold plan --help' for more information.\n"},
      {{"--token"},
       "tarnhold: '--token' needs a value\nRun 'tarnhold --help' for more information.\n"},
      {{"--token", "t", "--token", "u", "plan"},
       "tarnhold: '--token' may be given only once\nRun 'tarnhold plan --help' for more "
       "information.\n"},
      {{"--token", "t", "plan", "-f", "a", "--file", "b"},
       "tarnhold: '--file' may be given only once\nRun 'tarnhold plan --help' for more "
       "information.\n"},
      {{"--token", "t", "unlock", "--yes", "--yes"},
       "tarnhold: '--yes' may be given only once\nRun 'tarnhold unlock --help' for more "
       "information.\n"},
      {{"--token", "t", "pull", "--write", "--write"},
       "tarnhold: '--write' may be given only once\nRun 'tarnhold pull --help' for more "
       "information.\n"},
      {{"--token", "t", "unlock", "--yes=false"},
       "tarnhold: '--yes' takes no value\nRun 'tarnhold unlock --help' for more information.\n"},
      {{"--token", "t", "pull", "--write=true"},
       "tarnhold: '--write' takes no value\nRun 'tarnhold pull --help' for more information.\n"},
      {{"--token", "t", "apply", "--plan", "p.json", "-f", "m.yaml"},
       "tarnhold: '--plan' cannot be used with '--file'\nRun 'tarnhold apply --help' for more "
       "information.\n"},
      {{"--version"},
       "tarnhold: unknown option '--version'\nRun 'tarnhold --help' for more information.\n"},
      {{"-V"}, "tarnhold: unknown option '-V'\nRun 'tarnhold --help' for more information.\n"},
      {{"help", "pln"},
       "tarnhold: unknown subcommand 'pln'\nDid you mean 'plan'?\nRun 'tarnhold --help' for more "
       "information.\n"},
      {{"--endpoint", "http://\xc3(", "--token", "t", "plan"},
       "tarnhold: the value of '--endpoint' is not valid UTF-8\nRun 'tarnhold --help' for more "
       "information.\n"},
      {{"--token", "t\xff", "plan"},
       "tarnhold: the value of '--token' is not valid UTF-8\nRun 'tarnhold --help' for more "
       "information.\n"},
      {{"--token", "t", "apply", "--allow", "data-loss:disks/\xed\xa0\x80"},
       "tarnhold: a value of '--allow' is not valid UTF-8\nRun 'tarnhold apply --help' for more "
       "information.\n"},
  };
  for (const auto& c : cases) {
    // No environment is passed, so a token counts as given only when the row's words contain it.
    ParseExit exit = exit_of(parse(c.words));
    EXPECT_EQ(exit.status, 2) << c.text;
    EXPECT_FALSE(exit.to_stdout) << c.text;
    EXPECT_EQ(exit.text, c.text);
  }
}

// The message names the variable and leaves its value out, which matters for a token that would
// otherwise land in a terminal or log.
TEST(ParseCommandLine, EnvironmentValuesAreCheckedButNeverQuoted) {
  // The endpoint row carries a good token, so the endpoint is its only problem. An empty token
  // variable gives the same message as a missing one.
  const std::pair<Env, std::string> cases[] = {
      {{{"TARNHOLD_TOKEN", "s\xffret"}}, "the value of TARNHOLD_TOKEN is not valid UTF-8"},
      {{{"TARNHOLD_TOKEN", "t"}, {"TARNHOLD_ENDPOINT", "http://\xff"}},
       "the value of TARNHOLD_ENDPOINT is not valid UTF-8"},
      {{{"TARNHOLD_TOKEN", ""}}, "'--token' is required: give it or set TARNHOLD_TOKEN"},
  };
  for (const auto& [env, problem] : cases) {
    ParseExit exit = exit_of(parse({"plan"}, env));
    EXPECT_EQ(exit.status, 2);
    // Comparing the entire text, not a fragment, is what proves that no part of the value is
    // printed.
    EXPECT_EQ(exit.text,
              "tarnhold: " + problem + "\nRun 'tarnhold --help' for more information.\n");
  }
}

TEST(ParseCommandLine, HelpOnRequestGoesToStandardOutput) {
  // The token is set to a recognisable value so that the search further down can show that help
  // does not print it, although the endpoint's default does appear there.
  const Env env = {{"TARNHOLD_TOKEN", "secret-token-value"}};
  ParseExit root = exit_of(parse({"--help"}, env));
  EXPECT_EQ(root.status, 0);
  EXPECT_TRUE(root.to_stdout);
  // Fragments rather than the full text, so spacing and line layout may change without breaking
  // the test.
  const std::string expected_in_root[] = {
      "A Tarnhold project's configuration, from a file",
      "Usage: tarnhold [OPTIONS] SUBCOMMAND",
      "--endpoint ENDPOINT=https://api.tarnhold.dev (Env:TARNHOLD_ENDPOINT)",
      "The manage API",
      "--token TOKEN REQUIRED (Env:TARNHOLD_TOKEN)",
      "An API token, `<access key id>:<secret>`; it names the project",
      "Uploads the file's sources and shows what applying it would change",
      "Makes the project what the file says. Every dangerous step needs its allowance",
      "Writes the project as a manifest, naming sources by digest",
      "Shows how the file would change to say what the project is; --write changes it",
      "Releases the project from the apply holding it, whoever started it; asks first",
      "help ",
  };
  for (const auto& text : expected_in_root)
    EXPECT_NE(root.text.find(text), std::string::npos) << text;
  EXPECT_EQ(root.text.find("secret-token-value"), std::string::npos);
  // Matches the usage table, where `--version` and `-V` are unknown options.
  EXPECT_EQ(root.text.find("version"), std::string::npos);

  // The first element spells out its type because the bare inner braces give the compiler nothing
  // to deduce the list's element type from.
  for (const auto& same : {std::vector<std::string>{"-h"}, {"help"}, {"--token", "t", "help"}}) {
    ParseExit exit = exit_of(parse(same, env));
    EXPECT_EQ(exit.status, 0);
    EXPECT_TRUE(exit.to_stdout);
    EXPECT_EQ(exit.text, root.text) << same.back();
  }
}

TEST(ParseCommandLine, EachSubcommandHasItsHelpThreeWays) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"plan",
       {"Usage: tarnhold plan [OPTIONS]", "-f,--file FILE=tarnhold.yaml", "--out OUT",
        "Saves the plan, to apply exactly it later"}},
      {"apply",
       {"Usage: tarnhold apply", "-f,--file FILE=tarnhold.yaml", "--plan PLAN",
        "A saved plan: applies its manifest, and only if the project still plans the same",
        "--allow ALLOW", "`<effect>:<kind>/<name>`, for each effect of each dangerous step"}},
      {"export", {"-o,--out OUT", "Where to write it; standard output if left out"}},
      {"pull", {"-f,--file FILE=tarnhold.yaml", "--write"}},
      {"unlock", {"--yes", "Releases without asking"}},
  };
  for (const auto& [name, fragments] : cases) {
    // Neither this form nor the next has a token, so asking for help must be handled before the
    // token is required.
    ParseExit by_help = exit_of(parse({"help", name}));
    ParseExit by_flag = exit_of(parse({name, "--help"}));
    ParseExit by_short = exit_of(parse({"--token", "t", name, "-h"}));
    EXPECT_EQ(by_help.status, 0);
    EXPECT_TRUE(by_help.to_stdout);
    EXPECT_EQ(by_help.text, by_flag.text) << name;
    EXPECT_EQ(by_help.text, by_short.text) << name;
    for (const auto& text : fragments)
      EXPECT_NE(by_help.text.find(text), std::string::npos) << name << ": " << text;
  }
}

// With no words the help takes the place of the "a subcommand is required" message that `--token
// t` alone gets. Only status and stream differ from `--help`.
TEST(ParseCommandLine, NoArgumentsAtAllPrintTheHelpAsAUsageError) {
  ParseExit bare = exit_of(parse({}));
  ParseExit asked = exit_of(parse({"--help"}));
  EXPECT_EQ(bare.status, 2);
  EXPECT_FALSE(bare.to_stdout);
  EXPECT_EQ(bare.text, asked.text);
}

constexpr std::array<std::string_view, 6> kSubcommands = {"plan", "apply",  "export",
                                                          "pull", "unlock", "help"};

TEST(ClosestNames, FindsTheNearestCandidatesWithinReach) {
  struct Case {
    std::string_view typed;
    std::vector<std::string_view> expected;
  };
  // The limit is a third of the longer name. For "aplpy" that is 5/3, so the swap must count as
  // one edit; counted as two, "apply" would be out of reach. An empty name is as far from a
  // candidate as that candidate is long, so it matches none.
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
  // "fise" is one replacement away from all three names, so all are returned in this order. "fil"
  // is one edit from "file" but two from the others, beyond their limit of 4/3.
  constexpr std::array<std::string_view, 3> names = {"fine", "fire", "file"};
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_EQ(closest_names("fise", names), (std::vector<std::string_view>{"fine", "fire", "file"}));
  EXPECT_EQ(closest_names("fil", names), (std::vector<std::string_view>{"file"}));
}

// One, two and three names cover each joining form: nothing to join, "or" alone, and a comma
// before the final "or".
TEST(QuotedAlternatives, JoinsWithCommasAndOr) {
  const std::array<std::string_view, 3> names = {"a", "b", "c"};
  EXPECT_EQ(quoted_alternatives(std::span(names).first(1)), "'a'");
  EXPECT_EQ(quoted_alternatives(std::span(names).first(2)), "'a' or 'b'");
  EXPECT_EQ(quoted_alternatives(names), "'a', 'b' or 'c'");
}

}  // namespace
}  // namespace tarnhold
