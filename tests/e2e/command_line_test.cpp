/*
 * Runs the built program with many argument lists and checks the boundary between the command-line
 * parser and the commands. Help goes to standard output with status 0, and usage errors go to
 * standard error with status 2. Failures of a command that was parsed correctly give status 1 and
 * a message starting with `tarnhold: `. The first test also checks that the token from the
 * environment does not show up in help or error texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/run_binary.hpp"
#include "support/scratch_dir.hpp"

namespace tarnhold {
namespace {

using testing::run_tarnhold;
using testing::RunOptions;
using testing::RunResult;

RunOptions options_for(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env,
                       std::optional<std::string> cwd = std::nullopt) {
  RunOptions options;
  options.args = args;
  options.env = env;
  options.cwd = std::move(cwd);
  return options;
}

enum class Stream { Out, Err };

// One run and its expected result. Texts are matched as fragments, so wording around them may
// change without touching the table.
struct Case {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int status;
  Stream stream;  // the one that carries text; the other stays empty
  std::vector<std::string> shown;
  std::vector<std::string> not_shown;
};

// Rows using this look for `tok-s3cr3t`, the part before the colon, so printing just that half is
// caught too.
const std::map<std::string, std::string> kSecretToken = {{"TARNHOLD_TOKEN", "tok-s3cr3t:v4lue"}};

const char* kRootAbout = "A Tarnhold project's configuration, from a file";
// The end of the parser's usage errors. It doubles as a marker: its presence shows that the parser
// reported the problem, its absence that a command did.
const char* kMoreInformation = "for more information.\n";

// The run without arguments is the odd one: it prints the help text, but on standard error with
// status 2. Misspelled commands and options must come with a suggestion, and `--token` after the
// command is refused with a hint that it belongs before it.
TEST(CommandLine, StatusStreamAndTexts) {
  const Case cases[] = {
      {{},
       {},
       2,
       Stream::Err,
       {kRootAbout, "Usage: tarnhold", "plan", "apply", "export", "pull", "unlock", "help"},
       {}},
      {{"--help"},
       kSecretToken,
       0,
       Stream::Out,
       {kRootAbout, "(Env:TARNHOLD_TOKEN)", "(Env:TARNHOLD_ENDPOINT)",
        "ENDPOINT=https://api.tarnhold.dev", "The manage API",
        "An API token, `<access key id>:<secret>`; it names the project",
        "Uploads the file's sources and shows what applying it would change",
        "Makes the project what the file says. Every dangerous step needs its allowance",
        "Writes the project as a manifest, naming sources by digest",
        "Shows how the file would change to say what the project is; --write changes it",
        "Releases the project from the apply holding it, whoever started it; asks first"},
       {"tok-s3cr3t"}},
      {{"help"}, kSecretToken, 0, Stream::Out, {kRootAbout, "TARNHOLD_TOKEN"}, {"tok-s3cr3t"}},
      {{"help", "apply"},
       {},
       0,
       Stream::Out,
       {"Usage: tarnhold apply", "--plan PLAN",
        "A saved plan: applies its manifest, and only if the project still plans the same",
        "`<effect>:<kind>/<name>`, for each effect of each dangerous step"},
       {}},
      {{"plan", "--help"},
       kSecretToken,
       0,
       Stream::Out,
       {"Usage: tarnhold plan", "FILE=tarnhold.yaml", "Saves the plan, to apply exactly it later"},
       {"tok-s3cr3t"}},
      {{"export", "-h"}, {}, 0, Stream::Out, {"-o,--out OUT"}, {}},
      {{"unlock", "--help"}, {}, 0, Stream::Out, {"--yes", "Releases without asking"}, {}},
      {{"pln"}, kSecretToken, 2, Stream::Err, {"'pln'", "Did you mean 'plan'?"}, {"tok-s3cr3t"}},
      {{"--token", "t", "exprot"}, {}, 2, Stream::Err, {"Did you mean 'export'?"}, {}},
      {{"--token", "t", "apply", "--alow", "x"}, {}, 2, Stream::Err, {"'--allow'"}, {}},
      {{"--version"}, {}, 2, Stream::Err, {"--version", kMoreInformation}, {}},
      {{"-V"}, {}, 2, Stream::Err, {"-V", kMoreInformation}, {}},
      {{"plan"}, {}, 2, Stream::Err, {"--token", "TARNHOLD_TOKEN", kMoreInformation}, {}},
      {{"plan", "--token", "tok-s3cr3t"}, {}, 2, Stream::Err, {"--token", "before"}, {}},
      {{"--token", "t", "apply", "--plan", "p.json", "-f", "m.yaml"},
       {},
       2,
       Stream::Err,
       {"--plan", "--file", kMoreInformation},
       {}},
      {{"--token", "t", "plan", "--file", "a", "--file", "b"},
       {},
       2,
       Stream::Err,
       {"--file", kMoreInformation},
       {}},
      {{"--token", "t", "unlock", "--yes", "--yes"},
       {},
       2,
       Stream::Err,
       {"--yes", kMoreInformation},
       {}},
      {{"--token", "t", "plan", "--out"}, {}, 2, Stream::Err, {"--out", kMoreInformation}, {}},
      {{"--token", "t", "plan", "-o", "p.json"}, {}, 2, Stream::Err, {"-o", kMoreInformation}, {}},
      {{"--token", "t\xff", "plan"}, {}, 2, Stream::Err, {"UTF-8", kMoreInformation}, {}},
      {{"plan"},
       {{"TARNHOLD_TOKEN", "s3cr3t\xff"}},
       2,
       Stream::Err,
       {"TARNHOLD_TOKEN", "UTF-8"},
       {"s3cr3t"}},
  };
  for (const auto& c : cases) {
    // Added to each failure message, since all rows share the same expectations.
    std::string line;
    for (const auto& arg : c.args) line += " " + arg;
    RunResult result = run_tarnhold(options_for(c.args, c.env));
    EXPECT_EQ(result.status, c.status) << line;
    const std::string& text = c.stream == Stream::Out ? result.out : result.err;
    const std::string& other = c.stream == Stream::Out ? result.err : result.out;
    EXPECT_EQ(other, "") << line;
    // Fatal, unlike the other checks, because `back()` on an empty string is undefined.
    ASSERT_FALSE(text.empty()) << line;
    EXPECT_EQ(text.back(), '\n') << line;
    for (const auto& shown : c.shown)
      EXPECT_NE(text.find(shown), std::string::npos) << line << ": " << shown;
    for (const auto& hidden : c.not_shown)
      EXPECT_EQ(text.find(hidden), std::string::npos) << line << ": " << hidden;
    // A usage error has to stay short, at most three lines. The run without arguments also ends
    // with status 2 but prints the full help, so it is exempt.
    if (c.status == 2 && !c.args.empty()) {
      EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 3) << line << ": " << text;
    }
  }
}

class ValidCommandLine : public ::testing::Test {
 protected:
  // An empty working directory, so that the default `tarnhold.yaml` is not picked up from wherever
  // the tests are started.
  testing::ScratchDir dir_;
};

// Whatever the command then does (here nothing answers at the endpoint and no
// manifest exists), it is the command that reports, not the parser.
TEST_F(ValidCommandLine, ReachesTheCommand) {
  // Supplies the endpoint and token for the lines that do not give them as options; without a
  // token the parser would stop `plan` with status 2.
  const std::map<std::string, std::string> env = {{"TARNHOLD_ENDPOINT", "http://127.0.0.1:1"},
                                                  {"TARNHOLD_TOKEN", "id:secret"}};
  // Covers options before and after the command, short and long forms, and credentials from either
  // source.
  const std::vector<std::string> lines[] = {
      {"plan"},
      {"--endpoint", "http://127.0.0.1:1", "--token", "id:secret", "plan", "-f", "missing.yaml"},
      {"apply", "--plan", "missing.json", "--allow", "data-loss:disks/d"},
      {"export", "-o", "out.yaml"},
      {"unlock", "--yes"},
  };
  for (const auto& args : lines) {
    RunResult result = run_tarnhold(options_for(args, env, dir_.path().string()));
    // Status 1 instead of 2 tells a command's failure from a usage error; the two checks below
    // confirm it by the text.
    EXPECT_EQ(result.status, 1) << args.front() << ": " << result.err;
    EXPECT_TRUE(result.err.starts_with("tarnhold: ")) << result.err;
    EXPECT_EQ(result.err.find(kMoreInformation), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace tarnhold
