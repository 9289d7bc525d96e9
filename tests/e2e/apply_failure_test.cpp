#include <gtest/gtest.h>

#include <functional>

#include "apply_scenario.hpp"

namespace tarnhold::testing {
namespace {

using Strings = std::vector<std::string>;

// The two steps the plans are built from. The second carries the `data-loss` effect, so a plan
// holding it gets past the allowance check only with `--allow data-loss:disk/old`; a plan of the
// first alone needs none.
const json::Value kWeb = call_step("vm/web", "create vm web", "PUT", "/v1/vms/web");
const json::Value kOld =
    call_step("disk/old", "delete disk old", "DELETE", "/v1/disks/old", {"data-loss"});

// Standard error when a step or the finish fails but the release goes through: the error first,
// then the note that the project is free again.
std::string released(const std::string& error) {
  return "tarnhold: " + error + "\n" + kReleasedNote + "\n";
}

// Closing lines of the message for a project locked by another apply. They follow the 423 line
// directly, or come after the sentence about the holder when the look-up found one.
constexpr char kLockedTail[] =
    "It ends when that apply does, when its lease runs out, or when `tarnhold unlock` releases "
    "it.\n";
constexpr char kHeldLock[] = "tarnhold: POST /v1/applies: 423 project_locked: held\n";
// Standard output of a two-step plan that stops at its first step. The line is expected even
// though the call fails, and `[2/2]` must not appear.
constexpr char kWebLine[] = "[1/2] + vm/web                       create vm web\n";

struct Row {
  const char* name;
  std::function<void(ApplyScenario&, StandIn&)> setup;
  Strings args;
  std::string err;
  Strings calls;
  // Stays last with an empty default, so rows that fail before any step is announced can leave it
  // out.
  std::string out = "";
};

class ApplyFailures : public ApplyScenario {
 protected:
  // Plays one row from start to end. All mismatches are reported, not just the first, because the
  // expectations do not stop the test.
  void check(const Row& row) {
    SCOPED_TRACE(row.name);
    StandIn own;
    // The scratch directory is shared by the rows of a test, and a setup may have removed the
    // manifest, so it is written again. This has to come before the setup, which may want it gone.
    write("tarnhold.yaml", kDiskManifest);
    row.setup(*this, own);
    RunResult result =
        run_tarnhold(command_options("apply", row.args, own.url(), dir.path().string()));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(calls_to(own), row.calls);
  }
};

// One registration serves both plan requests of an apply, because the last answer given for a
// route is repeated.
void plans(StandIn& p, const json::Value& plan) {
  p.on("POST", "/v1/plan", Reply::json(200, plan));
}

// Plans and locks `plan`; the release answers `release`.
void locks(StandIn& p, const json::Value& plan, Reply release = Reply{204}) {
  plans(p, plan);
  p.on("POST", "/v1/applies", Reply::json(200, started(plan)));
  p.on("DELETE", "/v1/applies/a1", std::move(release));
}

// Answers the lock with 423, the one refusal here after which the program asks who holds the
// project; `current` is the reply to that question.
void locked_out(StandIn& p, Reply current) {
  plans(p, plan_of({kWeb}));
  p.on("POST", "/v1/applies", Reply::json(423, error_body("project_locked", "held")));
  p.on("GET", "/v1/applies/current", std::move(current));
}

// What an apply sends up to and including the lock. The plan is requested twice even when there is
// nothing to upload in between.
const Strings kPlansThenLock = {"POST /v1/plan", "POST /v1/plan", "POST /v1/applies"};

// No expected list contains `POST /v1/applies`, so these failures need no release. The first row
// removes the manifest as well as passing a bad allowance; the message about the allowance shows
// which check runs first, and that the second of three allowances is the one named.
TEST_F(ApplyFailures, BeforeTheLockNothingIsLocked) {
  const Row rows[] = {
      {"a malformed allowance, before the manifest is read",
       [](ApplyScenario& s, StandIn&) { std::filesystem::remove(s.dir / "tarnhold.yaml"); },
       {"--allow", "data-loss:disk/old", "--allow", "Data-loss:disk/x", "--allow", "data-loss"},
       "tarnhold: \"Data-loss\" is not an effect: data-loss, interruption, endpoint-change or "
       "access-change\n",
       {}},
      {"an allowance without a resource name",
       [](ApplyScenario&, StandIn&) {},
       {"--allow", "data-loss:disk\t"},
       "tarnhold: \"data-loss:disk\\t\" is not <effect>:<kind>/<name>\n",
       {}},
      {"a saved plan that is missing",
       [](ApplyScenario&, StandIn&) {},
       {"--plan", "nowhere.json"},
       "tarnhold: nowhere.json: No such file or directory (os error 2)\n",
       {}},
      {"a saved plan that is no JSON",
       [](ApplyScenario& s, StandIn&) { s.write("empty.json", ""); },
       {"--plan", "empty.json"},
       "tarnhold: empty.json: EOF while parsing a value at line 1 column 0\n",
       {}},
      {"a missing manifest",
       [](ApplyScenario& s, StandIn&) { std::filesystem::remove(s.dir / "tarnhold.yaml"); },
       {},
       "tarnhold: tarnhold.yaml: No such file or directory (os error 2)\n",
       {}},
      {"the second plan request fails",
       [](ApplyScenario&, StandIn& p) {
         // Answers for one route are handed out in order: the first plan request succeeds and the
         // second gets the 500.
         p.on("POST", "/v1/plan", Reply::json(200, plan_of({})));
         p.on("POST", "/v1/plan", Reply::json(500, error_body("boom", "it broke")));
       },
       {},
       "tarnhold: POST /v1/plan: 500 boom: it broke\n",
       {"POST /v1/plan", "POST /v1/plan"}},
      {"allowances that do not match the plan",
       [](ApplyScenario&, StandIn& p) {
         // The lock would succeed if it were asked for, so its absence from the calls shows that
         // allowances are checked first. The message names both sides: the allowance the plan
         // lacks and the one given that matches nothing.
         locks(p, plan_of({kWeb, kOld}));
       },
       {"--allow", "data-loss:disk/other"},
       "tarnhold: the plan needs --allow data-loss:disk/old; nothing in the plan matches "
       "data-loss:disk/other\n",
       {"POST /v1/plan", "POST /v1/plan"}},
  };
  for (const Row& row : rows) check(row);
}

// No row expects a `DELETE`: an apply that was refused holds nothing, and releasing could hit
// somebody else's lock.
TEST_F(ApplyFailures, ALockThatIsRefusedIsNotReleased) {
  // The times are relative to now because the message shows durations. 3,725,000 ms ago is 1h 2m
  // 5s, shown as "1h 2m"; 90,900 ms ahead is shown as "1m 30s", and the extra 900 ms absorb the
  // time the program takes to start and get that far.
  const std::int64_t now = now_ms();
  const json::Value holder = json::Value::Object{{"id", "b9"},
                                                 {"holder", "ana"},
                                                 {"started_at", now - 3'725'000},
                                                 {"expires_at", now + 90'900},
                                                 {"made", 3u},
                                                 {"calls", 8u}};
  const Row rows[] = {
      {"held by an apply that the look-up finds",
       [&](ApplyScenario&, StandIn& p) { locked_out(p, Reply::json(200, holder)); },
       {},
       std::string(kHeldLock) +
           "apply b9 by ana started 1h 2m ago and made 3 of its 8 calls; its lease runs out in 1m "
           "30s.\n" +
           kLockedTail,
       plus(kPlansThenLock, {"GET /v1/applies/current"})},
      {"held, but the look-up finds none",
       [](ApplyScenario&, StandIn& p) { locked_out(p, Reply::json(404, error_body("not_found"))); },
       {},
       std::string(kHeldLock) + kLockedTail,
       plus(kPlansThenLock, {"GET /v1/applies/current"})},
      {"held, and the look-up fails",
       [](ApplyScenario&, StandIn& p) { locked_out(p, Reply::json(500, error_body("boom"))); },
       {},
       std::string(kHeldLock) + kLockedTail,
       plus(kPlansThenLock, {"GET /v1/applies/current"})},
      {"refused with another code, even 409",
       [](ApplyScenario&, StandIn& p) {
         // Only 423 leads to the look-up; with a 409 the calls end at the lock request.
         plans(p, plan_of({kWeb}));
         p.on("POST", "/v1/applies", Reply::json(409, error_body("conflict", "busy")));
       },
       {},
       "tarnhold: POST /v1/applies: 409 conflict: busy\n",
       kPlansThenLock},
      {"a lock answer that is no apply",
       [](ApplyScenario&, StandIn& p) {
         // The answer is 200 but has no `id`, and without one there is no path to finish or
         // release.
         plans(p, plan_of({kWeb}));
         p.on("POST", "/v1/applies", Reply::json(200, json::Value::Object{}));
       },
       {},
       "tarnhold: the apply: missing field `id`\n",
       kPlansThenLock},
      {"the finish of a plan without steps",
       [](ApplyScenario&, StandIn& p) {
         // With no steps the finish follows the lock at once. When it fails, the expected calls
         // end there and the message has no note about a release, unlike a finish that fails after
         // steps.
         locks(p, plan_of({}));
         p.on("POST", "/v1/applies/a1/finish", Reply::json(500, error_body("boom")));
       },
       {},
       "tarnhold: POST /v1/applies/a1/finish: 500 boom: \n",
       plus(kPlansThenLock, {"POST /v1/applies/a1/finish [a1:7]"})},
  };
  for (const Row& row : rows) check(row);
}

// Once steps have begun, a failure leads to one release, and its outcome decides the second part
// of the message. The step calls and the finish carry the `[a1:7]` mark in the recorded calls; the
// build polling and the release do not.
TEST_F(ApplyFailures, AFailedStepReleasesTheProjectAndSaysHowThatWent) {
  const json::Value build = plan_of({build_step("web", 3), kWeb});
  // Revision 2 is ready but the step waits for revision 3, so the program must pick the entry by
  // its number to see the failure.
  const json::Value failed_build = json::Value::Object{
      {"revisions",
       json::Value::Array{json::Value::Object{{"n", 2u}, {"status", "ready"}},
                          json::Value::Object{{"n", 3u}, {"status", "failed"}, {"error", "oom"}}}}};
  const Row rows[] = {
      {"a step's call fails",
       [](ApplyScenario&, StandIn& p) {
         // The second step's `DELETE /v1/disks/old` is missing from the expected calls: the first
         // failure ends the run.
         locks(p, plan_of({kWeb, kOld}));
         p.on("PUT", "/v1/vms/web", Reply::json(500, error_body("boom", "it broke")));
       },
       {"--allow", "data-loss:disk/old"},
       released("vm/web: create vm web: PUT /v1/vms/web: 500 boom: it broke"),
       plus(kPlansThenLock, {"PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1"}),
       kWebLine},
      {"a step's call answers 502, which is not retried",
       [](ApplyScenario&, StandIn& p) {
         locks(p, plan_of({kWeb, kOld}));
         p.on("PUT", "/v1/vms/web", Reply::json(502, error_body("bad_gateway")));
       },
       {"--allow", "data-loss:disk/old"},
       released("vm/web: create vm web: PUT /v1/vms/web: 502 bad_gateway: "),
       plus(kPlansThenLock, {"PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1"}),
       kWebLine},
      {"the finish after the steps fails",
       [](ApplyScenario&, StandIn& p) {
         locks(p, plan_of({kWeb}));
         p.on("PUT", "/v1/vms/web", Reply{204});
         p.on("POST", "/v1/applies/a1/finish", Reply::json(500, error_body("boom")));
       },
       {},
       released("POST /v1/applies/a1/finish: 500 boom: "),
       plus(kPlansThenLock, {"PUT /v1/vms/web [a1:7]", "POST /v1/applies/a1/finish [a1:7]",
                             "DELETE /v1/applies/a1"}),
       "[1/1] + vm/web                       create vm web\n"},
      {"a build fails, with the end of its log",
       [&](ApplyScenario&, StandIn& p) {
         locks(p, build);
         p.on("GET", "/v1/nixconfs/web", Reply::json(200, failed_build));
         // The log arrives with a carriage return and a final newline; the message is expected to
         // show "compiling\nkilled", with both removed.
         p.on("GET", "/v1/nixconfs/web/revisions/3/logs",
              Reply::json(200, json::Value::Object{{"text", "compiling\r\nkilled\n"}}));
       },
       {},
       released("nixconf/web: build web: /v1/nixconfs/web: build 3 failed: oom\n"
                "The end of its build log:\ncompiling\nkilled"),
       plus(kPlansThenLock, {"GET /v1/nixconfs/web", "GET /v1/nixconfs/web/revisions/3/logs",
                             "DELETE /v1/applies/a1"}),
       "[1/2] . nixconf/web                  build web\n"},
      {"the apply had already ended when released",
       [](ApplyScenario&, StandIn& p) {
         // A 404 to the release means the apply is no longer there, so the user reads the same
         // note as after a 204.
         locks(p, plan_of({kWeb}), Reply::json(404, error_body("not_found")));
         p.on("PUT", "/v1/vms/web", Reply::json(500, error_body("boom")));
       },
       {},
       released("vm/web: create vm web: PUT /v1/vms/web: 500 boom: "),
       plus(kPlansThenLock, {"PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1"}),
       "[1/1] + vm/web                       create vm web\n"},
      {"the release fails with 500, which is not retried",
       [](ApplyScenario&, StandIn& p) {
         // Any doubt about the lock must reach the user: after a 500 the message gives the
         // release's own error and says the project stays locked.
         locks(p, plan_of({kWeb}), Reply::json(500, error_body("down", "db")));
         p.on("PUT", "/v1/vms/web", Reply::json(500, error_body("boom")));
       },
       {},
       "tarnhold: vm/web: create vm web: PUT /v1/vms/web: 500 boom: \n"
       "Releasing the project failed (DELETE /v1/applies/a1: 500 down: db): it stays locked "
       "until the apply's lease runs out, within five minutes, or `tarnhold unlock` releases "
       "it.\n",
       plus(kPlansThenLock, {"PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1"}),
       "[1/1] + vm/web                       create vm web\n"},
  };
  for (const Row& row : rows) check(row);
}

TEST_F(ApplyFailures, TheReleaseIsRetriedAfterTransientFailures) {
  const auto start = std::chrono::steady_clock::now();
  check({"503 three times, then released",
         [](ApplyScenario&, StandIn& p) {
           // This queues the first 503; the two below and the 204 follow it, which makes four
           // `DELETE` requests with three waits between them.
           locks(p, plan_of({kWeb}), Reply::json(503, error_body("busy")));
           p.on("PUT", "/v1/vms/web", Reply::json(500, error_body("boom")));
           p.on("DELETE", "/v1/applies/a1", Reply::json(503, error_body("busy")));
           p.on("DELETE", "/v1/applies/a1", Reply::json(503, error_body("busy")));
           p.on("DELETE", "/v1/applies/a1", Reply{204});
         },
         {},
         released("vm/web: create vm web: PUT /v1/vms/web: 500 boom: "),
         plus(kPlansThenLock,
              {"PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1", "DELETE /v1/applies/a1",
               "DELETE /v1/applies/a1", "DELETE /v1/applies/a1"}),
         "[1/1] + vm/web                       create vm web\n"});
  // Three pauses of two seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 6s);
}

}  // namespace
}  // namespace tarnhold::testing
