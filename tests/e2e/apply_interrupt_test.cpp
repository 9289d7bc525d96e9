/*
 * Runs `tarnhold apply` as a child process, signals it at chosen moments, and checks its exit
 * status, its output and the exact requests it made. Long reply delays hold the program inside one
 * phase (second plan, lock, step, finish or release), and each signal is timed from a piece of the
 * program's own output. Before the lock a signal simply kills the process; once steps run, a first
 * signal stops the work and releases the project, and a second ends the process at once.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include "apply_scenario.hpp"

namespace tarnhold::testing {
namespace {

using Strings = std::vector<std::string>;

// Far longer than any of these runs may take: a run that waited for such an
// answer would be plain to see.
constexpr auto kHang = 20s;

const json::Value kWeb = call_step("vm/web", "create vm web", "PUT", "/v1/vms/web");
const json::Value kApi = call_step("function/api", "update function api", "PUT", "/v1/fn/api");

Reply slow(Reply reply) {
  reply.delay = kHang;
  return reply;
}

// The whole of standard error for a run that gives up and releases: the notice printed on the
// signal, the point where it stopped, then the note. Tests compare it for equality, so one extra
// line fails them.
std::string interrupted(const std::string& what) {
  return std::string(kFirstInterrupt) + "tarnhold: " + what + "\n" + kReleasedNote + "\n";
}

const char* signal_name(int signo) {
  return signo == SIGINT ? "SIGINT" : "SIGTERM";
}

using ApplyInterrupts = ApplyScenario;

TEST_F(ApplyInterrupts, AFirstSignalDuringAStepAbandonsItAndReleases) {
  for (int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_name(signo));
    StandIn own;
    own.on("POST", "/v1/plan", Reply::json(200, plan_of({kWeb, kApi})));
    own.on("POST", "/v1/applies", Reply::json(200, started(plan_of({kWeb, kApi}))));
    own.on("PUT", "/v1/vms/web", slow(Reply{204}));
    own.on("DELETE", "/v1/applies/a1", Reply{204});
    const auto start = std::chrono::steady_clock::now();
    // 500ms after the step's line appears, the PUT has been sent and is waiting on its 20s answer.
    RunResult result = apply_on(own, {}, {{signo, "[1/2]", 500ms}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHang / 2);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "[1/2] + vm/web                       create vm web\n");
    EXPECT_EQ(result.err, interrupted("interrupted at step 1/2, vm/web: create vm web"));
    // The step's call carries a1:7, from the lock's id and fence. PUT /v1/fn/api is absent because
    // step 2 never starts.
    EXPECT_EQ(calls_to(own), (Strings{"POST /v1/plan", "POST /v1/plan", "POST /v1/applies",
                                      "PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1"}));
    // The abandoned call's connection is not reused, so its late answer can
    // never be taken for the release's.
    auto requests = own.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_NE(requests[4].connection, requests[3].connection);
  }
}

TEST_F(ApplyInterrupts, ASecondSignalEndsTheProcessEvenDuringTheRelease) {
  const std::pair<int, int> mixes[] = {{SIGINT, SIGINT}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}};
  for (auto [first, second] : mixes) {
    SCOPED_TRACE(std::string(signal_name(first)) + " then " + signal_name(second));
    StandIn own;
    own.on("POST", "/v1/plan", Reply::json(200, plan_of({kWeb})));
    own.on("POST", "/v1/applies", Reply::json(200, started(plan_of({kWeb}))));
    own.on("PUT", "/v1/vms/web", slow(Reply{204}));
    own.on("DELETE", "/v1/applies/a1", slow(Reply{204}));
    // The second signal waits for words from the first one's notice, so it can't overtake the
    // first; the slow DELETE keeps the release pending through the further 500ms.
    RunResult result =
        apply_on(own, {}, {{first, "[1/1]", 500ms}, {second, "interrupt again", 500ms}});
    // 130 is expected even where the second signal is SIGTERM.
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.err, std::string(kFirstInterrupt) + kSecondInterrupt);
    // The release was under way when the second signal came.
    Strings seen = calls_to(own);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "DELETE /v1/applies/a1");
  }
}

TEST_F(ApplyInterrupts, ASignalDuringTheFinishIsReportedAsSuch) {
  plans_and_locks(plan_of({kWeb}), slow(Reply{204}));
  platform.on("PUT", "/v1/vms/web", Reply{204});
  // The step's call is answered at once; the signal comes well after it.
  RunResult result = apply({}, {{SIGINT, "[1/1]", 1s}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, interrupted("interrupted while finishing"));
  EXPECT_EQ(calls(),
            (Strings{"POST /v1/plan", "POST /v1/plan", "POST /v1/applies", "PUT /v1/vms/web [a1:7]",
                     "POST /v1/applies/a1/finish [a1:7]", "DELETE /v1/applies/a1"}));
}

using ApplyInterruptsAroundTheLock = UploadingScenario;

TEST_F(ApplyInterruptsAroundTheLock, BeforeTheWatcherStartsTheSignalEndsTheProcess) {
  // Only the second plan request gets this delay, which holds the program after the upload but
  // before it asks for the lock.
  plans_and_locks_after_upload(plan_of({kWeb}), kHang);
  RunResult result = apply({}, {{SIGINT, "uploaded source", 300ms}});
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(calls(), (Strings{"POST /v1/plan", "POST /v1/nixconfs/web/uploads", "PUT /store/web",
                              "POST /v1/plan"}));
}

TEST_F(ApplyInterruptsAroundTheLock, DuringTheLockTheSignalIsActedOnOnlyWhenTheStepsStart) {
  struct Case {
    json::Value plan;
    int status;
    std::string out;
    std::string err_after_upload;
    std::string last_call;
  };
  // With one step, the signal stops the run as that step begins, so it releases and ends with 1.
  // With no steps, the run goes on to the finish and ends with 0, although the notice was printed.
  const Case cases[] = {
      {plan_of({kWeb}), 1, "", interrupted("interrupted at step 1/1, vm/web: create vm web"),
       "DELETE /v1/applies/a1"},
      {plan_of({}), 0, "Nothing to change.\n", kFirstInterrupt,
       "POST /v1/applies/a1/finish [a1:7]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    StandIn own;
    // The second plan is answered at once, the lock only after the signal.
    plans_and_locks_after_upload(own, c.plan, 0ms, 2s);
    // The second plan is answered at once, so 800ms after the upload line the program is waiting
    // on the 2s lock reply.
    RunResult result = apply_on(own, {}, {{SIGINT, "uploaded source", 800ms}});
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    ASSERT_TRUE(result.err.starts_with("uploaded source ")) << result.err;
    EXPECT_EQ(result.err.substr(result.err.find('\n') + 1), c.err_after_upload);
    // The lock answered; no step's call followed it.
    EXPECT_EQ(calls_to(own),
              (Strings{"POST /v1/plan", "POST /v1/nixconfs/web/uploads", "PUT /store/web",
                       "POST /v1/plan", "POST /v1/applies", c.last_call}));
  }
}

}  // namespace
}  // namespace tarnhold::testing
