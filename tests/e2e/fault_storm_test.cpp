/*
 * Puts passing failures in the way of an apply and checks that the program waits and asks again
 * until an answer comes through. The failures are 502, 503 and 504 answers, dropped connections
 * and answers cut short, and they hit build and deployment polls, log requests and the release.
 * Each row supplies a plan and a script; check_all adds the common replies, runs the rows in
 * parallel and compares output, calls and elapsed time. A last row shows that a 500 is not
 * repeated.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "fault_scenario.hpp"

namespace tarnhold::testing::faults {
namespace {

// The program's pause between the attempts of the retry rule.
constexpr auto kPause = 2s;

const json::Value kWeb = call_step("vm/web", "create vm web", "PUT", "/v1/vms/web");
const Strings kPlansAndLock = {"POST /v1/plan", "POST /v1/plan", "POST /v1/applies"};

// `key` names the list that the answer carries: "revisions" for a nixconf, "deployments" for a
// function.
json::Value revisions(std::string key, std::uint64_t n, std::string status) {
  return json::Value::Object{
      {std::move(key), json::Value::Array{json::Value::Object{{"n", n}, {"status", status}}}}};
}

struct Row {
  const char* name;
  json::Value plan;
  std::function<void(StandIn&)> script;
  int status;
  std::string out;
  std::string err;
  Strings calls;
  int pauses;  // how many pauses of the retry rule the run must have waited
};

// The storms of one table run side by side: each waits out real pauses.
class TransientStorms : public FaultScenario {
 protected:
  void check_all(const std::vector<Row>& rows) const {
    const auto outcomes = run_side_by_side(
        rows,
        [](const Row& row, StandIn& platform) {
          // The release is not scripted here, so a row that fails has to add its own DELETE.
          // Replies of one route answer in turn, so a row's reply to one of these three routes
          // would queue behind the one given here.
          platform.on("POST", "/v1/plan", Reply::json(200, row.plan));
          platform.on("POST", "/v1/applies", locked(row.plan));
          platform.on("POST", "/v1/applies/a1/finish", Reply{204});
          row.script(platform);
        },
        [this](const Row&, const StandIn& platform) { return run_on(platform, {"apply"}); });
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      const RowOutcome& outcome = *outcomes[i];
      SCOPED_TRACE(row.name);
      EXPECT_EQ(outcome.result.status, row.status);
      EXPECT_EQ(outcome.result.out, row.out);
      // No row here contains {curl}, so the text is compared whole. A failure that was overcome
      // must leave nothing on standard error.
      EXPECT_TRUE(matches_with_curl(row.err, outcome.result.err));
      EXPECT_EQ(calls_to(outcome.platform), row.calls);
      // With 2 pauses a run must take at least 4 s and less than 3 * 2 + 3 = 9 s; with none, less
      // than 5 s. The exact number of attempts is pinned by the calls above, not by the time.
      EXPECT_GE(outcome.took, row.pauses * kPause);
      EXPECT_LT(outcome.took, (row.pauses + 1) * kPause + 3s);
    }
    EXPECT_TRUE(manifest_untouched());
  }
};

TEST_F(TransientStorms, PollsAndTheReleaseAreRepeatedUntilTheyGoThrough) {
  const Strings build_polls(3, "GET /v1/nixconfs/web");
  const std::vector<Row> rows = {
      {"a build poll: 502, a dropped connection, then ready", plan_of({build_step("web", 3)}),
       [](StandIn& p) {
         // The 502 and the drop cost one pause each and the third poll is answered, hence three
         // polls and 2 pauses.
         p.on("GET", "/v1/nixconfs/web", api_error(502, "bad_gateway"));
         p.on("GET", "/v1/nixconfs/web", Reply{.drop = true});
         p.on("GET", "/v1/nixconfs/web", Reply::json(200, revisions("revisions", 3, "ready")));
       },
       0, "[1/1] . nixconf/web                  await web\nApplied.\n", "",
       plus(plus(kPlansAndLock, build_polls), {"POST /v1/applies/a1/finish [a1:7]"}), 2},
      {"a deployment poll: 504, an answer cut in its body, then ready",
       plan_of({deployment_step("api", 4)}),
       [](StandIn& p) {
         // The second answer has status 200 but only 9 bytes of its body arrive. It is asked for
         // again just like the 504, so a good status alone does not end the polling.
         p.on("GET", "/v1/functions/api", api_error(504, "gateway_timeout"));
         p.on("GET", "/v1/functions/api",
              cut_in_body(Reply::json(200, revisions("deployments", 4, "ready")), 9));
         p.on("GET", "/v1/functions/api", Reply::json(200, revisions("deployments", 4, "ready")));
       },
       0, "[1/1] . function/api                 await api\nApplied.\n", "",
       plus(plus(kPlansAndLock, Strings(3, "GET /v1/functions/api")),
            {"POST /v1/applies/a1/finish [a1:7]"}),
       2},
      {"the log of a failed build: 503, then its text", plan_of({build_step("web", 3)}),
       [](StandIn& p) {
         // A poll that reports a failed build is a complete answer and costs no pause. Only the
         // 503 on the log does, so the row counts 1.
         p.on("GET", "/v1/nixconfs/web", Reply::json(200, revisions("revisions", 3, "failed")));
         p.on("GET", "/v1/nixconfs/web/revisions/3/logs", api_error(503, "busy"));
         p.on("GET", "/v1/nixconfs/web/revisions/3/logs",
              Reply::json(200, json::Value::Object{{"text", "step 1\nout of disk\n"}}));
         p.on("DELETE", "/v1/applies/a1", Reply{204});
       },
       1, "[1/1] . nixconf/web                  await web\n",
       std::string("tarnhold: nixconf/web: await web: /v1/nixconfs/web: build 3 failed: see its "
                   "logs\nThe end of its build log:\nstep 1\nout of disk\n") +
           kReleasedNote,
       plus(kPlansAndLock, {"GET /v1/nixconfs/web", "GET /v1/nixconfs/web/revisions/3/logs",
                            "GET /v1/nixconfs/web/revisions/3/logs", "DELETE /v1/applies/a1"}),
       1},
      {"the release after a failed step: 503, a lone status line, then released", plan_of({kWeb}),
       [](StandIn& p) {
         // The step's own 500 is not tried again. The two pauses both belong to the release, which
         // is sent three times.
         p.on("PUT", "/v1/vms/web", api_error(500, "boom"));
         p.on("DELETE", "/v1/applies/a1", api_error(503, "busy"));
         // The status line says 204, but the rest of the head never arrives, so the project does
         // not count as released yet.
         p.on("DELETE", "/v1/applies/a1", status_line_only(Reply{204}));
         p.on("DELETE", "/v1/applies/a1", Reply{204});
       },
       1, "[1/1] + vm/web                       create vm web\n",
       std::string("tarnhold: vm/web: create vm web: PUT /v1/vms/web: 500 boom: \n") +
           kReleasedNote,
       plus(kPlansAndLock, {"PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1",
                            "DELETE /v1/applies/a1", "DELETE /v1/applies/a1"}),
       2},
      {"a build poll answered 500 is no storm: the step fails at once",
       plan_of({build_step("web", 3)}),
       [](StandIn& p) {
         // One poll, no pause, then the release: the row fails if 500 is ever treated like 502,
         // 503 or 504.
         p.on("GET", "/v1/nixconfs/web", api_error(500, "boom", "disk"));
         p.on("DELETE", "/v1/applies/a1", Reply{204});
       },
       1, "[1/1] . nixconf/web                  await web\n",
       std::string("tarnhold: nixconf/web: await web: GET /v1/nixconfs/web: 500 boom: disk\n") +
           kReleasedNote,
       plus(kPlansAndLock, {"GET /v1/nixconfs/web", "DELETE /v1/applies/a1"}), 0},
  };
  check_all(rows);
}

}  // namespace
}  // namespace tarnhold::testing::faults
