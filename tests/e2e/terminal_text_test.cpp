/*
 * Checks that control characters in the platform's text are escaped before they are printed, and
 * that a write stopped by a file-size limit keeps the old file whole. The TerminalText tests
 * script answers with hostile strings and compare what plan, apply, export and unlock print with
 * the escaped spelling. The UnfinishedWrite test runs three file-writing commands through a shell
 * that sets the limit, with a new directory for each round.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "support/run_binary.hpp"
#include "support/scratch_dir.hpp"
#include "support/stand_in.hpp"

namespace tarnhold::testing {
namespace {

using json::Value;
using Lines = std::vector<std::string>;

// A summary that, printed raw, would return to the start of the line and
// write a harmless-looking step over the dangerous one.
const std::string kForgedSummary = "resize\r~ disk/data" + std::string(21, ' ') + "update   ";
// The carriage return turns into a visible backslash and r, while the padding spaces pass through
// unchanged.
const std::string kForgedShown = "resize\\r~ disk/data" + std::string(21, ' ') + "update   ";
// ESC ] 0 ; opens the terminal sequence that sets the window title and BEL ends it, so printing
// this raw would rename the window.
const std::string kTitle = "\x1B]0;owned\x07";
const std::string kTitleShown = "\\u{1b}]0;owned\\u{7}";

// Resource, summary and missing source each carry a control character, as each is printed in a
// different place. The bytes C2 9B are UTF-8 for U+009B, a one-character form of ESC [, which a
// check for codes below 0x20 alone would miss.
Value dangerous_plan() {
  return Value::Object{
      {"steps", Value::Array{Value::Object{
                    {"resource", "disk/data\x1B[2K"},
                    {"summary", kForgedSummary},
                    {"effects", Value::Array{"data-loss"}},
                    {"action", Value::Object{{"kind", "call"},
                                             {"call", Value::Object{{"method", "DELETE"},
                                                                    {"path", "/v1/disks/data"}}}}},
                }}},
      {"missing_sources", Value::Array{"\xC2\x9B[2J"}},
  };
}

RunOptions options_for(const StandIn& platform, const ScratchDir& dir, Lines args) {
  RunOptions options;
  options.args = std::move(args);
  options.env = client_environment(platform.url());
  options.cwd = dir.path().string();
  return options;
}

class TerminalText : public ::testing::Test {
 protected:
  // A plain local manifest, so the odd characters in the output come from the platform or, for
  // apply, also from the argument.
  TerminalText() { dir.write("tarnhold.yaml", "disks:\n  data:\n    size_gib: 10\n"); }
  RunResult run(Lines args) const {
    return run_tarnhold(options_for(platform, dir, std::move(args)));
  }

  StandIn platform;
  ScratchDir dir;
};

TEST_F(TerminalText, ThePlanShowsTheMarkerAndSuffixWhateverTheSummarySays) {
  platform.on("POST", "/v1/plan", Reply::json(200, dangerous_plan()));
  RunResult result = run({"plan", "--out", "saved.json"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The marker and the suffix reflect the step's effects, not its summary. The column is padded by
  // escaped length: the resource name prints as 18 characters, ten spaces bring it to 28, and one
  // more separates it from the summary.
  EXPECT_EQ(result.out, "! disk/data\\u{1b}[2K" + std::string(10, ' ') + " " + kForgedShown +
                            "  [data-loss]\n"
                            "source \\u{9b}[2J is not uploaded yet\n"
                            "\nApplying it needs: --allow data-loss:disk/data\\u{1b}[2K\n");
  // The saved plan keeps the platform's text as it came.
  EXPECT_NE(dir.read("saved.json").find(R"("summary": "resize\r~ disk/data)"), std::string::npos);
}

TEST_F(TerminalText, ApplyShowsEscapedProgressAndErrorFields) {
  // The same plan answers both the plan request and the lock, so apply carries out the step it
  // showed.
  Value plan = dangerous_plan();
  platform.on("POST", "/v1/plan", Reply::json(200, plan));
  platform.on(
      "POST", "/v1/applies",
      Reply::json(200,
                  Value::Object{{"id", "a1"}, {"fence", 7u}, {"expires_at", 1u}, {"plan", plan}}));
  // Both fields of the error end up in one message. Escaping CR and LF keeps a platform's detail
  // from starting a line of its own.
  platform.on("DELETE", "/v1/disks/data",
              Reply::json(500, Value::Object{{"code", kTitle}, {"detail", "in use\r\nby vm/web"}}));
  // The release after the failed step has to succeed for the closing line to say that the project
  // is released.
  platform.on("DELETE", "/v1/applies/a1", Reply{204});
  // The allowance names the resource by its raw bytes, as the platform sent it.
  RunResult result = run({"apply", "--allow", "data-loss:disk/data\x1B[2K"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "[1/1] ! disk/data\\u{1b}[2K" + std::string(10, ' ') + " " + kForgedShown +
                            "  [data-loss]\n");
  EXPECT_EQ(result.err, "tarnhold: disk/data\\u{1b}[2K: " + kForgedShown +
                            ": DELETE /v1/disks/data: 500 " + kTitleShown +
                            ": in use\\r\\nby vm/web\n"
                            "The project is released; what was done is kept, and `tarnhold plan` "
                            "shows what is left.\n");
}

TEST_F(TerminalText, TheLockHoldersDescriptionIsEscaped) {
  platform.on("POST", "/v1/plan", Reply::json(200, Value::Object{{"steps", Value::Array{}}}));
  platform.on("POST", "/v1/applies",
              Reply::json(409, Value::Object{{"code", "project_locked"}, {"detail", "held\x07"}}));
  // After the 409, apply looks up who holds the project; the id and the holder printed from this
  // answer need escaping too.
  platform.on("GET", "/v1/applies/current",
              Reply::json(200, Value::Object{{"id", "ap\r1"},
                                             {"holder", "ci" + kTitle},
                                             {"started_at", 0},
                                             {"expires_at", 0},
                                             {"made", 0},
                                             {"calls", 1}}));
  RunResult result = run({"apply"});
  EXPECT_EQ(result.status, 1);
  // The comparison stops after "started" because started_at is 0, the epoch, and the age printed
  // next grows with the clock.
  const std::string expected_start =
      "tarnhold: POST /v1/applies: 409 project_locked: held\\u{7}\napply ap\\r1 by ci" +
      kTitleShown + " started ";
  EXPECT_EQ(result.err.substr(0, expected_start.size()), expected_start) << result.err;
}

TEST_F(TerminalText, ExportNotesAndLeftOutEntriesAreEscaped) {
  platform.on(
      "GET", "/v1/manifest",
      Reply::json(200, Value::Object{{"manifest", Value::Object{}},
                                     {"notes", Value::Array{kTitle, "tab\tstays"}},
                                     {"omitted", Value::Object{{"a\rb", "\x7F\xC2\x85"}}}}));
  RunResult result = run({"export"});
  EXPECT_EQ(result.status, 0) << result.err;
  // A tab is the one control character let through. DEL and U+0085, sent as C2 85, are escaped
  // although both lie above 0x20, and an omitted entry has its key and its reason escaped alike.
  EXPECT_EQ(result.err, "note: " + kTitleShown +
                            "\n"
                            "note: tab\tstays\n"
                            "left out a\\rb: \\u{7f}\\u{85}\n");
}

TEST_F(TerminalText, AnUnlockOfAnEndedApplyShowsItsIdEscaped) {
  platform.on("GET", "/v1/applies/current",
              Reply::json(200, Value::Object{{"id", "ap\x1B[2J"},
                                             {"holder", "ci"},
                                             {"started_at", 0},
                                             {"expires_at", 0},
                                             {"made", 0},
                                             {"calls", 1}}));
  // The same id takes two forms: percent-encoded in the request path, with ESC as %1B and [ as
  // %5B, and escaped for display in the output. The 404 counts as already ended, so the status is
  // 0.
  platform.on("DELETE", "/v1/applies/ap%1B%5B2J", Reply::json(404, Value::Object{}));
  RunResult result = run({"unlock", "--yes"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Only the end is compared, since the description before it contains times counted from the
  // epoch.
  EXPECT_TRUE(result.out.ends_with("\nApply ap\\u{1b}[2J had already ended.\n")) << result.out;
}

// Large enough to pass any small file-size limit by far.
Value many_buckets() {
  Value::Object buckets;
  // At 15 bytes or more per YAML line, 6000 entries exceed 90,000 bytes. Sixteen blocks are at
  // most 16,384.
  for (int i = 0; i < 6000; ++i) buckets.emplace("bucket-" + std::to_string(i), Value::Object{});
  return Value::Object{{"buckets", std::move(buckets)}};
}

std::set<std::string> names_in(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename());
  return names;
}

TEST(UnfinishedWrite, AFileSizeLimitEndsTheWriteAndLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    Lines args;
    std::string target;
  };
  const Case cases[] = {
      {"plan --out", {"plan", "--out", "saved.json"}, "saved.json"},
      {"export --out", {"export", "--out", "exported.yaml"}, "exported.yaml"},
      {"pull --write", {"pull", "--write"}, "tarnhold.yaml"},
  };
  // The plan answer scripted below has no steps, so a saved plan passes the limit only through
  // what this large manifest contributes.
  std::string manifest = "buckets:\n";
  for (int i = 0; i < 6000; ++i) manifest += "  bucket-" + std::to_string(i) + ": {}\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn platform;
    platform.on("POST", "/v1/plan", Reply::json(200, Value::Object{{"steps", Value::Array{}}}));
    platform.on("GET", "/v1/manifest",
                Reply::json(200, Value::Object{{"manifest", many_buckets()}}));
    // By default SIGXFSZ ends the process in the middle of the write; when ignored, the write
    // returns an error that the command can report. Neither way may leave a trace in the
    // directory.
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
      ScratchDir dir;
      // pull reads the manifest it replaces: one that differs from the export.
      const std::string original =
          c.target == "tarnhold.yaml" ? "buckets: {}\n" : "the original, whole\n";
      // For pull the manifest is itself the target, so it is the small original. The other
      // commands read the large one, which the test writes outside the shell's limit.
      dir.write("tarnhold.yaml", c.target == "tarnhold.yaml" ? original : manifest);
      if (c.target != "tarnhold.yaml") dir.write(c.target, original);
      // The default action of SIGXFSZ also dumps core, and a core file in the working directory
      // would upset the list of names, hence the zero core size.
      const std::string limit = "ulimit -c 0; ulimit -f 16; ";
      // $0 is the program and $@ its arguments. Because exec replaces the shell, a death by signal
      // is seen as the command's own and not as a shell's exit status.
      const std::string script = limit + (ignored ? "trap '' XFSZ; " : "") + "exec \"$0\" \"$@\"";
      RunResult result = run_tarnhold_in_shell(script, options_for(platform, dir, c.args));
      if (ignored) {
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.err.ends_with(": File too large (os error 27)\n")) << result.err;
      } else {
        EXPECT_EQ(result.signal, SIGXFSZ) << result.status << " " << result.err;
      }
      EXPECT_EQ(dir.read(c.target), original);
      // For pull both names are the same and the set collapses to one entry.
      std::set<std::string> expected{"tarnhold.yaml", c.target};
      EXPECT_EQ(names_in(dir), expected);
    }
  }
}

}  // namespace
}  // namespace tarnhold::testing
