/*
 * Runs `unlock` against a scripted platform and checks what it prints, its status and the requests
 * it sends. The command looks up the current apply, describes it, asks for confirmation unless
 * --yes is given, and then deletes the apply by the id it was told. The expected output is put
 * together from the text constants in that order, and the request log shows whether a release was
 * sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "platform_answers.hpp"
#include "support/run_binary.hpp"
#include "support/stand_in.hpp"

namespace tarnhold::testing {
namespace {

using Lines = std::vector<std::string>;

// Belongs to the values in current_apply; a change to its holder, times or counts has to be made
// here too.
const char kDescription[] =
    "apply ap-1 by ci@example started 1h 2m ago and made 3 of its 7 calls; its lease runs out "
    "in 1h 30m.\n";
const char kPrompt[] = "Release the project? Its executor stops at its next call. [y/N] ";
const char kReleased[] = "Released. `tarnhold plan` shows what the apply left undone.\n";
const char kLeft[] = "Left as it is.\n";

const Lines kLookUp = {"GET /v1/applies/current"};
// The order matters: the id in the second path comes from the answer to the first request.
const Lines kLookUpAndRelease = {"GET /v1/applies/current", "DELETE /v1/applies/ap-1"};

// Times relative to the moment of the answer, half a minute away from the
// next rounding step, so the description reads the same however slow the run.
Reply current_apply(const RecordedRequest&) {
  // 3,750,000 ms is 62.5 minutes and reads as 1h 2m; 5,430,000 ms is 90.5 minutes and reads as 1h
  // 30m. Both stay so for 30 seconds after this answer. The `extra` member checks that an unknown
  // one is ignored.
  std::int64_t now = now_ms();
  return Reply::json(200, json::Value::Object{
                              {"id", "ap-1"},
                              {"holder", "ci@example"},
                              {"started_at", now - 3'750'000},
                              {"expires_at", now + 5'430'000},
                              {"made", 3},
                              {"calls", 7},
                              {"extra", "skipped"},
                          });
}

Reply api_error(int status) {
  return Reply::json(status, json::Value::Object{{"code", "internal"}, {"detail", "boom"}});
}

RunOptions unlock_options(const StandIn& platform, const Lines& extra, std::string stdin_text) {
  RunOptions options;
  options.args = {"unlock"};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  options.env = client_environment(platform.url());
  options.stdin_text = std::move(stdin_text);
  return options;
}

class Unlock : public ::testing::Test {
 protected:
  // Registers the function itself and not a finished reply, so the clock is read when the request
  // arrives.
  Unlock() { platform.on("GET", "/v1/applies/current", current_apply); }

  RunResult run(const Lines& extra, std::string stdin_text = "") const {
    return run_tarnhold(unlock_options(platform, extra, std::move(stdin_text)));
  }

  StandIn platform;
};

TEST_F(Unlock, ReleasesOnlyOnAConfirmingAnswer) {
  struct Case {
    const char* answer;
    bool confirms;
  };
  // Accepted are y, Y and lower-case yes, with surrounding blanks and line ends ignored. Only the
  // first line counts, so "n\nyes\n" declines. End of input without a newline still ends an
  // answer: "yes" confirms and an empty input declines.
  const Case cases[] = {
      {"yes\n", true},   {"y\n", true},           {"Y\n", true},    {"  yes \n", true},
      {"yes\r\n", true}, {"yes", true},           {"YES\n", false}, {"Yes\n", false},
      {"ye\n", false},   {"yes please\n", false}, {"n\n", false},   {"\n", false},
      {"", false},       {"n\nyes\n", false},
  };
  for (const Case& c : cases) {
    StandIn fresh;
    fresh.on("GET", "/v1/applies/current", current_apply);
    // Scripted for declining answers as well; there the request log must show that it was not
    // called.
    fresh.on("DELETE", "/v1/applies/ap-1", Reply{204});
    RunResult result = run_tarnhold(unlock_options(fresh, {}, c.answer));

    SCOPED_TRACE(::testing::Message() << "answer " << ::testing::PrintToString(c.answer));
    // Declining is a normal outcome with status 0, not a failure.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, std::string(kDescription) + kPrompt + (c.confirms ? kReleased : kLeft));
    EXPECT_EQ(request_lines(fresh), c.confirms ? kLookUpAndRelease : kLookUp);
  }
}

TEST_F(Unlock, WithYesReleasesWithoutReadingStandardInput) {
  // A success status is enough: the body is not JSON and the release still counts.
  platform.on("DELETE", "/v1/applies/ap-1", Reply{200, "not json"});
  // What the program leaves unread, cat prints after it.
  RunResult result = run_tarnhold_in_shell(R"("$0" "$@" && exec /bin/cat)",
                                           unlock_options(platform, {"--yes"}, "n\nrest\n"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // No prompt appears, and both input lines come back through cat, so the command did not even
  // read ahead into its standard input.
  EXPECT_EQ(result.out, std::string(kDescription) + kReleased + "n\nrest\n");
  EXPECT_EQ(request_lines(platform), kLookUpAndRelease);
}

TEST_F(Unlock, NoHolderIsOneLineWithoutPrompt) {
  // This answer has to take the place of the one the constructor set for the same route. The "yes"
  // on standard input must then have no effect.
  platform.on("GET", "/v1/applies/current",
              Reply::json(404, json::Value::Object{{"code", "not_found"}}));
  RunResult result = run({}, "yes\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "No apply holds the project.\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(request_lines(platform), kLookUp);
}

TEST_F(Unlock, AnApplyGoneBeforeTheReleaseHadAlreadyEnded) {
  // The look-up still finds the apply, but the release gets a 404. The goal is reached either way,
  // so the command reports it and exits with 0.
  platform.on("DELETE", "/v1/applies/ap-1", api_error(404));
  RunResult result = run({}, "y\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(kDescription) + kPrompt + "Apply ap-1 had already ended.\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(request_lines(platform), kLookUpAndRelease);
}

TEST_F(Unlock, FailuresEndTheCommandWithTheirText) {
  struct Case {
    const char* name;
    int current_status;  // 200 answers with the holder
    int release_status;
    Lines extra;
    const char* shell;  // wraps the program when not empty
    std::string stdin_text;
    std::string out;
    std::string err;
    Lines requests;
  };
  const std::string shown = std::string(kDescription) + kPrompt;
  // In the last three cases the request log ends at the look-up: without a readable answer or a
  // printed prompt, nothing is released. Reading from the directory / fails with EISDIR, 21, and
  // writing to /dev/full with ENOSPC, 28. That last case expects empty output because the
  // redirection takes it away.
  const Case cases[] = {
      {"look-up refused",
       500,
       204,
       {},
       "",
       "yes\n",
       "",
       "tarnhold: GET /v1/applies/current: 500 internal: boom\n",
       kLookUp},
      {"release refused, never repeated",
       200,
       503,
       {},
       "",
       "yes\n",
       shown,
       "tarnhold: DELETE /v1/applies/ap-1: 503 internal: boom\n",
       kLookUpAndRelease},
      {"release refused with --yes",
       200,
       500,
       {"--yes"},
       "",
       "",
       kDescription,
       "tarnhold: DELETE /v1/applies/ap-1: 500 internal: boom\n",
       kLookUpAndRelease},
      {"answer not UTF-8",
       200,
       204,
       {},
       "",
       "y\xff\n",
       shown,
       "tarnhold: stream did not contain valid UTF-8\n",
       kLookUp},
      {"answer unreadable",
       200,
       204,
       {},
       R"(exec "$0" "$@" </)",
       "",
       shown,
       "tarnhold: Is a directory (os error 21)\n",
       kLookUp},
      {"prompt unwritable",
       200,
       204,
       {},
       R"(exec "$0" "$@" >/dev/full)",
       "yes\n",
       "",
       "tarnhold: No space left on device (os error 28)\n",
       kLookUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn fresh;
    if (c.current_status == 200)
      fresh.on("GET", "/v1/applies/current", current_apply);
    else
      fresh.on("GET", "/v1/applies/current", api_error(c.current_status));
    // The status matters only in cases that get as far as the release; the 204 in the others goes
    // unused.
    fresh.on("DELETE", "/v1/applies/ap-1", api_error(c.release_status));
    RunOptions run_options = unlock_options(fresh, c.extra, c.stdin_text);
    RunResult result =
        *c.shell ? run_tarnhold_in_shell(c.shell, run_options) : run_tarnhold(run_options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // Compared whole, so a second DELETE after the 503 would fail the test.
    EXPECT_EQ(request_lines(fresh), c.requests);
  }
}

}  // namespace
}  // namespace tarnhold::testing
