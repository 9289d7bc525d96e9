/*
 * Signals the program while the platform holds an answer open, and checks how the wait ends. The
 * first test breaks off a step's call, a build poll and the finish in turn, and expects a single
 * signal to lead to a release and exit status 1. The second test leaves the release unanswered
 * too, so that it takes another signal to end the run. Each signal is tied to a piece of the
 * program's output, which places it after the step in question has been announced.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "fault_scenario.hpp"

namespace tarnhold::testing::faults {
namespace {

const json::Value kWeb = call_step("vm/web", "create vm web", "PUT", "/v1/vms/web");
// A second step that must not be reached: its route has no scripted reply, and the expected output
// stops at `[1/2]`.
const json::Value kApi = call_step("function/api", "update function api", "PUT", "/v1/fn/api");
constexpr char kSecondInterrupt[] =
    "tarnhold: exiting; the project stays locked until the lease runs out or `tarnhold unlock`\n";

// An answer that began and never ends: its head (and with `body_bytes` part
// of its body) arrives, then the connection falls silent.
Reply never_ending(std::size_t body_bytes) {
  // The final `true` makes the connection stall instead of close; a close would end the wait as a
  // transport failure before the signal mattered. With `body_bytes` 0 the whole head arrives and
  // none of the body.
  return cut_in_body(Reply::json(200, json::Value::Object{{"state", "working"}}), body_bytes, true);
}

struct Row {
  const char* name;
  json::Value plan;
  std::function<void(StandIn&)> script;  // the route that never ends its answer
  std::vector<SignalAt> signals;
  int status;
  std::string out;
  std::string err;
  std::string stalled_call;  // the request the signal found unanswered
};

using NeverEndingAnswers = FaultScenario;

TEST_F(NeverEndingAnswers, TheFirstSignalAbandonsThemAndReleasesOnAFreshConnection) {
  // Starts as a std::string because two character arrays cannot be added; each row completes the
  // line after the second `tarnhold: `.
  const std::string interrupted = std::string(kFirstInterrupt) + "tarnhold: ";
  const Row rows[] = {
      {"a step's call whose body never ends, SIGINT",
       plan_of({kWeb, kApi}),
       [](StandIn& p) { p.on("PUT", "/v1/vms/web", never_ending(5)); },
       {{SIGINT, "[1/2]", 300ms}},
       1,
       "[1/2] + vm/web                       create vm web\n",
       interrupted + "interrupted at step 1/2, vm/web: create vm web\n" + kReleasedNote,
       "PUT /v1/vms/web [a1:7]"},
      {"a build poll that sent only its status line, SIGTERM",
       plan_of({build_step("web", 3)}),
       [](StandIn& p) {
         // Cut right after the first line break, so not even the headers are complete when the
         // signal comes.
         p.on("GET", "/v1/nixconfs/web", status_line_only(Reply::json(200, {}), true));
       },
       {{SIGTERM, "[1/1]", 300ms}},
       1,
       "[1/1] . nixconf/web                  await web\n",
       interrupted + "interrupted at step 1/1, nixconf/web: await web\n" + kReleasedNote,
       "GET /v1/nixconfs/web"},
      {"the finish whose head came and body never ends",
       plan_of({kWeb}),
       [](StandIn& p) {
         p.on("PUT", "/v1/vms/web", Reply{204});
         // The step itself succeeded with 204, so the message names the finishing and not a step.
         p.on("POST", "/v1/applies/a1/finish", never_ending(0));
       },
       {{SIGINT, "[1/1]", 500ms}},
       1,
       "[1/1] + vm/web                       create vm web\n",
       interrupted + "interrupted while finishing\n" + kReleasedNote,
       "POST /v1/applies/a1/finish [a1:7]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StandIn own;
    own.on("POST", "/v1/plan", Reply::json(200, row.plan));
    own.on("POST", "/v1/applies", locked(row.plan));
    // The release is answered normally here, which is what lets the run end with the released note
    // after one signal.
    own.on("DELETE", "/v1/applies/a1", Reply{204});
    row.script(own);
    const auto start = std::chrono::steady_clock::now();
    RunResult result = run_on(own, {"apply"}, row.signals);
    // Well below the 30 s timeout that run_on sets, so a run that merely sat until that timeout
    // cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    EXPECT_TRUE(manifest_untouched());
    auto requests = own.requests();
    // Must be an ASSERT: with a single request, `size() - 2` would wrap around and index far
    // outside the list. It covers `seen.end() - 2` as well, since calls_to yields one line per
    // request.
    ASSERT_GE(requests.size(), 2u);
    const auto& stalled = requests[requests.size() - 2];
    const auto& release = requests.back();
    const Strings seen = calls_to(own);
    const Strings last_two(seen.end() - 2, seen.end());
    EXPECT_EQ(last_two, (Strings{row.stalled_call, "DELETE /v1/applies/a1"}));
    // The silent connection still belongs to the abandoned answer.
    EXPECT_NE(release.connection, stalled.connection);
  }
}

// The step's answer and the release both stall, so the first signal alone cannot bring the run to
// its end.
TEST_F(NeverEndingAnswers, ASecondSignalEndsARunWhoseReleaseNeverEnds) {
  platform.on("POST", "/v1/plan", Reply::json(200, plan_of({kWeb})));
  platform.on("POST", "/v1/applies", locked(plan_of({kWeb})));
  platform.on("PUT", "/v1/vms/web", never_ending(3));
  platform.on("DELETE", "/v1/applies/a1", never_ending(1));
  // The second signal waits for words from the first interrupt's message, so it cannot overtake
  // the first; the delay leaves time for the DELETE to go out.
  RunResult result = run({"apply"}, {{SIGINT, "[1/1]", 300ms}, {SIGINT, "interrupt again", 500ms}});
  // 128 plus 2, the number of SIGINT, as shells report it; a run that still got its release
  // through ends with 1.
  EXPECT_EQ(result.status, 130);
  // No released note may appear, since the release was not confirmed.
  EXPECT_EQ(result.err, std::string(kFirstInterrupt) + kSecondInterrupt);
  EXPECT_EQ(calls().back(), "DELETE /v1/applies/a1");
  EXPECT_TRUE(manifest_untouched());
}

}  // namespace
}  // namespace tarnhold::testing::faults
