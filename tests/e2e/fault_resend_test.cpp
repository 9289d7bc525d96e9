/*
 * Drops a request on a connection that the run has already used and checks that the program
 * repeats it only where a repeat is expected. Polls, log requests and the release after a failed
 * step are asked again after a pause; a step's call, the lock, the finish, an upload and the
 * release sent by unlock go out once. Table rows run in parallel on platforms of their own, and
 * check_all then compares output, calls, connections and arrival times. Two further tests cover
 * the release of a changed saved plan and connections closed between requests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "fault_scenario.hpp"
#include "json/write.hpp"

namespace tarnhold::testing::faults {
namespace {

// The program's pause between the attempts of the retry rule and between
// the tries of a call refused with a conflict.
constexpr auto kPause = 2s;
constexpr char kClosed[] = "the connection closed before an answer arrived";

const json::Value kWeb = call_step("vm/web", "create vm web", "PUT", "/v1/vms/web");
// Printed before the outcome of the call is known, so rows whose call fails expect it too.
const std::string kWebLine = "[1/1] + vm/web                       create vm web\n";
// An apply plans twice before it locks. These calls take places 0 to 2, so the first request of a
// step is at place 3 when a row counts its `dropped`.
const Strings kPlansAndLock = {"POST /v1/plan", "POST /v1/plan", "POST /v1/applies"};

// Works on a copy, so kWeb itself stays without the flag. The step must be an object with an
// object under "action", since neither lookup is checked before use.
json::Value retried_on_conflict(json::Value step) {
  step.if_object()->at("action").if_object()->emplace("retry_on_conflict", true);
  return step;
}

json::Value revisions(std::uint64_t n, std::string status) {
  return json::Value::Object{
      {"revisions", json::Value::Array{json::Value::Object{{"n", n}, {"status", status}}}}};
}

// Plans and locks `plan`; the finish and the release answer, in turn, as
// given (replies of one route answer in turn).
void plans_and_locks(StandIn& p, const json::Value& plan, Reply finish = Reply{204},
                     std::vector<Reply> releases = {Reply{204}}) {
  // One reply serves both plan requests, as the last reply of a route goes on answering. The lock
  // returns the same plan, so the steps do not count as changed.
  p.on("POST", "/v1/plan", Reply::json(200, plan));
  p.on("POST", "/v1/applies", locked(plan));
  p.on("POST", "/v1/applies/a1/finish", std::move(finish));
  for (Reply& release : releases) p.on("DELETE", "/v1/applies/a1", std::move(release));
}

const Reply kDrop{.drop = true};

struct Row {
  const char* name;
  Strings args;
  std::function<void(StandIn&)> script;
  int status;
  std::string out;
  std::string err;
  Strings calls;
  // The request the platform dropped, by its place among the calls: it
  // travelled on the connection of the request before it.
  std::size_t dropped;
  // The pause the program must have kept after the dropped request, before
  // the request that follows it.
  std::chrono::seconds pause_after = 0s;
};

// Every row reads the request whole and drops the connection that an
// earlier request of the run used; each runs on its own platform, side by
// side, as some wait out real pauses.
class ResendFaults : public FaultScenario {
 protected:
  // Waits for all the runs first and compares afterwards on the test's own thread, so the trace of
  // a row covers just that row's checks.
  void check_all(const std::vector<Row>& rows) const {
    const auto outcomes = run_side_by_side(
        rows, [](const Row& row, StandIn& platform) { row.script(platform); },
        [this](const Row& row, const StandIn& platform) {
          return run_on(platform, row.args, {}, "");
        });
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      // Outcomes are added in the order of the rows, so the same index fits both.
      const RowOutcome& outcome = *outcomes[i];
      SCOPED_TRACE(row.name);
      EXPECT_EQ(outcome.result.status, row.status);
      EXPECT_EQ(outcome.result.out, row.out);
      EXPECT_EQ(outcome.result.err, row.err);
      EXPECT_EQ(calls_to(outcome.platform), row.calls);
      const auto requests = outcome.platform.requests();
      // These two bounds guard the indexing below, which reads the dropped request and the one
      // before it. A failed ASSERT leaves check_all, so later rows are then not compared.
      ASSERT_LT(row.dropped, requests.size());
      ASSERT_GT(row.dropped, 0u);
      // Equal connections prove that the drop hit a reused connection, the case in which HTTP
      // clients commonly send a request again on their own.
      EXPECT_EQ(requests[row.dropped].connection, requests[row.dropped - 1].connection);
      if (row.pause_after > 0s) {
        ASSERT_LT(row.dropped + 1, requests.size());
        // Both times are taken at the platform, so the program's start-up does not count towards
        // the pause. Only a lower bound is checked, as a busy machine may add delay.
        EXPECT_GE(requests[row.dropped + 1].arrived - requests[row.dropped].arrived,
                  row.pause_after);
      }
    }
    EXPECT_TRUE(manifest_untouched());
  }
};

TEST_F(ResendFaults, ARequestThatWentOutIsNeverWrittenAgain) {
  const std::string web = web_digest;
  const json::Value conflicting = retried_on_conflict(kWeb);
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // Started 3,725 s ago, that is 1 h 2 min 5 s, which prints as "1h 2m". The lease ended a second
  // ago and prints as "0s", not as a negative time.
  const json::Value holder = json::Value::Object{
      {"id", "b9"}, {"holder", "ana"}, {"started_at", now - 3'725'000}, {"expires_at", now - 1'000},
      {"made", 3u}, {"calls", 8u}};
  const std::string released = std::string(kReleasedNote);
  auto closed = [](const std::string& prefix) { return "tarnhold: " + prefix + kClosed + "\n"; };
  const std::vector<Row> rows = {
      {"a step's own call fails at once and the project is released",
       {"apply"},
       [](StandIn& p) {
         plans_and_locks(p, plan_of({kWeb}));
         p.on("PUT", "/v1/vms/web", kDrop);
       },
       1,
       kWebLine,
       closed("vm/web: create vm web: /v1/vms/web: ") + released,
       plus(kPlansAndLock, {"PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1"}),
       3},
      {"the lock is sent once",
       {"apply"},
       [](StandIn& p) {
         // The answer with the apply's id never arrives, so there is nothing to release: no DELETE
         // is expected and no note follows the error.
         p.on("POST", "/v1/plan", Reply::json(200, plan_of({kWeb})));
         p.on("POST", "/v1/applies", kDrop);
       },
       1,
       "",
       closed("/v1/applies: "),
       kPlansAndLock,
       2},
      {"the finish is sent once, then the project is released",
       {"apply"},
       [](StandIn& p) {
         // The step's PUT is at place 3 and the finish at place 4. Losing the finish fails the run
         // although the step went through, and a release follows.
         plans_and_locks(p, plan_of({kWeb}), kDrop);
         p.on("PUT", "/v1/vms/web", Reply{204});
       },
       1,
       kWebLine,
       closed("/v1/applies/a1/finish: ") + released,
       plus(kPlansAndLock, {"PUT /v1/vms/web [a1:7]", "POST /v1/applies/a1/finish [a1:7]",
                            "DELETE /v1/applies/a1"}),
       4},
      {"a call tried again after a conflict is not tried a third time",
       {"apply"},
       [&](StandIn& p) {
         // The 409 at place 3 leads to a second try at place 4, which is dropped. The 204 scripted
         // after it would let a third try succeed, so such a try would show in the status as well
         // as in the calls.
         plans_and_locks(p, plan_of({conflicting}));
         p.on("PUT", "/v1/vms/web", api_error(409, "conflict", "busy"));
         p.on("PUT", "/v1/vms/web", kDrop);
         p.on("PUT", "/v1/vms/web", Reply{204});
       },
       1,
       kWebLine,
       closed("vm/web: create vm web: /v1/vms/web: ") + released,
       plus(kPlansAndLock,
            {"PUT /v1/vms/web [a1:7]", "PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1"}),
       4},
      {"unlock's release is sent once",
       {"unlock", "--yes"},
       [&](StandIn& p) {
         p.on("GET", "/v1/applies/current", Reply::json(200, holder));
         p.on("DELETE", "/v1/applies/b9", kDrop);
       },
       1,
       "apply b9 by ana started 1h 2m ago and made 3 of its 8 calls; its lease runs out in 0s.\n",
       closed("/v1/applies/b9: "),
       {"GET /v1/applies/current", "DELETE /v1/applies/b9"},
       1},
      {"an upload is sent once",
       {"plan"},
       [&](StandIn& p) {
         // The digest listed as missing makes the program ask for an upload ticket. The ticket
         // points back at this same platform, so the upload can travel on the connection of the
         // ticket request.
         p.on("POST", "/v1/plan", Reply::json(200, plan_of({}, {web})));
         p.on("POST", "/v1/nixconfs/web/uploads", ticket_to(p, "nixconf web", "/store/web"));
         p.on("PUT", "/store/web", kDrop);
       },
       1,
       "",
       "tarnhold: uploading nixconf web: " + std::string(kClosed) + "\n",
       {"POST /v1/plan", "POST /v1/nixconfs/web/uploads", "PUT /store/web"},
       2},
      {"a build poll is asked again after the pause",
       {"apply"},
       [](StandIn& p) {
         // Place 3 is the dropped poll and place 4 its repeat, which must arrive at least 2 s
         // later. The run then ends well and leaves no trace of the drop in its output.
         plans_and_locks(p, plan_of({build_step("web", 3)}));
         p.on("GET", "/v1/nixconfs/web", kDrop);
         p.on("GET", "/v1/nixconfs/web", Reply::json(200, revisions(3, "ready")));
       },
       0,
       "[1/1] . nixconf/web                  await web\nApplied.\n",
       "",
       plus(kPlansAndLock,
            {"GET /v1/nixconfs/web", "GET /v1/nixconfs/web", "POST /v1/applies/a1/finish [a1:7]"}),
       3,
       kPause},
      {"a log request is asked again after the pause",
       {"apply"},
       [](StandIn& p) {
         plans_and_locks(p, plan_of({build_step("web", 3)}));
         // The failed build decides the status, yet its log is still fetched for the error text.
         // Place 4 is the dropped log request and place 5 its repeat.
         p.on("GET", "/v1/nixconfs/web", Reply::json(200, revisions(3, "failed")));
         p.on("GET", "/v1/nixconfs/web/revisions/3/logs", kDrop);
         p.on("GET", "/v1/nixconfs/web/revisions/3/logs",
              Reply::json(200, json::Value::Object{{"text", "out of disk\n"}}));
       },
       1,
       "[1/1] . nixconf/web                  await web\n",
       "tarnhold: nixconf/web: await web: /v1/nixconfs/web: build 3 failed: see its logs\n"
       "The end of its build log:\nout of disk\n" +
           released,
       plus(kPlansAndLock, {"GET /v1/nixconfs/web", "GET /v1/nixconfs/web/revisions/3/logs",
                            "GET /v1/nixconfs/web/revisions/3/logs", "DELETE /v1/applies/a1"}),
       4,
       kPause},
      {"the release after a failure is asked again after the pause",
       {"apply"},
       [](StandIn& p) {
         // The first DELETE, at place 4, is dropped and the second gets the 204. Unlike unlock's
         // release, this one is repeated, and the error printed stays that of the failed step.
         plans_and_locks(p, plan_of({kWeb}), Reply{204}, {kDrop, Reply{204}});
         p.on("PUT", "/v1/vms/web", api_error(500, "boom"));
       },
       1,
       kWebLine,
       "tarnhold: vm/web: create vm web: PUT /v1/vms/web: 500 boom: \n" + released,
       plus(kPlansAndLock,
            {"PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1", "DELETE /v1/applies/a1"}),
       4,
       kPause},
  };
  check_all(rows);
}

// The saved plan's steps differ from the locked ones: the one release is
// dropped and not sent again.
TEST_F(ResendFaults, TheReleaseOfAChangedSavedPlanIsSentOnce) {
  // The two steps differ only in their method, POST against PUT, and that is enough for the plan
  // to count as changed.
  const json::Value saved = call_step("queue/jobs", "create queue jobs", "POST", "/v1/queues");
  const json::Value changed = call_step("queue/jobs", "create queue jobs", "PUT", "/v1/queues");
  dir.write("saved.json",
            R"({"manifest": {}, "plan": {"steps": [)" + json::to_compact_text(saved) + "]}}");
  platform.on("POST", "/v1/plan", Reply::json(200, plan_of({saved})));
  // The plan request still agrees with the saved plan, so the change first shows in the lock's
  // answer. By then the project is locked and has to be released.
  platform.on("POST", "/v1/applies", locked(plan_of({changed})));
  platform.on("DELETE", "/v1/applies/a1", kDrop);
  RunResult result = run({"apply", "--plan", "saved.json"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "tarnhold: the project changed since the plan was saved; plan again\n");
  // No call to /v1/queues is among these: the run stops before its first step.
  EXPECT_EQ(calls(), (Strings{"POST /v1/plan", "POST /v1/applies", "DELETE /v1/applies/a1"}));
  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].connection, requests[1].connection);
}

// A platform that closed a kept-alive connection after its answer: nothing
// of the next request was written on it, so that request goes out once on a
// fresh connection and the run carries on.
TEST_F(ResendFaults, AConnectionFoundClosedBeforeTheRequestIsReplaced) {
  const json::Value plan = plan_of({kWeb});
  platform.on("POST", "/v1/plan", Reply::json(200, plan));
  Reply lock = locked(plan);
  lock.hang_up = true;
  platform.on("POST", "/v1/applies", lock);
  platform.on("PUT", "/v1/vms/web", Reply{.status = 204, .hang_up = true});
  platform.on("POST", "/v1/applies/a1/finish", Reply{204});
  RunResult result = run({"apply"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kWebLine + "Applied.\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(calls(),
            plus(kPlansAndLock, {"PUT /v1/vms/web [a1:7]", "POST /v1/applies/a1/finish [a1:7]"}));
  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 5u);
  // Place 2 is the lock, still on the connection of the second plan. Its answer closes that
  // connection, so the PUT at place 3 needs a new one, and the PUT's own hang-up forces another
  // for the finish at place 4.
  EXPECT_EQ(requests[2].connection, requests[1].connection);
  EXPECT_NE(requests[3].connection, requests[2].connection);
  EXPECT_NE(requests[4].connection, requests[3].connection);
}

}  // namespace
}  // namespace tarnhold::testing::faults
