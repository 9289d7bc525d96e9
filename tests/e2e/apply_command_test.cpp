#include <gtest/gtest.h>

#include "apply_scenario.hpp"

namespace tarnhold::testing {
namespace {

using Strings = std::vector<std::string>;

// Keys out of byte order, so the tests see the program write them in order.
constexpr char kTwoStepPlan[] =
    R"({"steps":[)"
    R"({"summary":"create vm web","resource":"vm/web","action":{"kind":"call","call":)"
    R"({"path":"/v1/vms/web","method":"PUT","body":{"z":1,"a":{"y":null,"b":[1.5,-2]}}}}},)"
    R"({"resource":"disk/old","summary":"delete disk old","effects":["data-loss"],)"
    R"("action":{"kind":"call","call":{"method":"DELETE","path":"/v1/disks/old"}}}]})";

// Sends the text byte for byte. Going through a `json::Value` would lose the order of the keys,
// which the plan above depends on.
Reply raw_json(std::string text) {
  return Reply{200, std::move(text), {{"Content-Type", "application/json"}}};
}

using ApplyCommand = ApplyScenario;

TEST_F(ApplyCommand, PlansTwiceLocksRunsEachStepThenFinishes) {
  // This one reply serves both plan requests, and the lock below returns the same steps.
  platform.on("POST", "/v1/plan", raw_json(kTwoStepPlan));
  // The id `a1` and the fence 7 come back as `[a1:7]` on the step requests and the finish; the
  // three requests before them carry no such mark.
  platform.on(
      "POST", "/v1/applies",
      raw_json(std::string(R"({"id":"a1","fence":7,"expires_at":1,"plan":)") + kTwoStepPlan + "}"));
  platform.on("PUT", "/v1/vms/web", Reply::json(200, json::Value::Object{}));
  platform.on("DELETE", "/v1/disks/old", Reply{204});
  // The answer to a finish need not be JSON: the status alone makes the run a success.
  platform.on("POST", "/v1/applies/a1/finish", Reply{200, "not json"});

  // Giving the same option twice is accepted, and the request below shows both entries passed on
  // unfolded.
  RunResult result = apply({"--allow", "data-loss:disk/old", "--allow", "data-loss:disk/old"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "[1/2] + vm/web                       create vm web\n"
            "[2/2] ! disk/old                     delete disk old  [data-loss]\n"
            "Applied.\n");
  // The order matters as much as the contents: no step request may come before the lock, and the
  // finish has to come last.
  EXPECT_EQ(calls(),
            (Strings{"POST /v1/plan", "POST /v1/plan", "POST /v1/applies", "PUT /v1/vms/web [a1:7]",
                     "DELETE /v1/disks/old [a1:7]", "POST /v1/applies/a1/finish [a1:7]"}));

  auto requests = platform.requests();
  // Must hold before the requests are indexed below.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].body, kDiskManifestJson);
  EXPECT_EQ(requests[1].body, kDiskManifestJson);
  // The lock request wraps the manifest that the plan requests send bare, and adds the allowances.
  EXPECT_EQ(requests[2].body,
            std::string(R"({"allow":["data-loss:disk/old","data-loss:disk/old"],)") +
                R"("manifest":)" + kDiskManifestJson + "}");
  // Keys come out in byte order at both levels, `a` before `z` and `b` before `y`, while the array
  // keeps its order and its numbers 1.5 and -2.
  EXPECT_EQ(requests[3].body, R"({"a":{"b":[1.5,-2],"y":null},"z":1})");
  EXPECT_EQ(requests[3].header("content-type"), "application/json");
  // The delete step has no body, so the request must not claim a content type either.
  EXPECT_EQ(requests[4].body, "");
  EXPECT_EQ(requests[4].header("content-type"), std::nullopt);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("authorization"), "Bearer key:secret");
    // At most one, not exactly one, since the requests before the lock go without this header.
    EXPECT_LE(request.header_count("corvane-apply"), 1u);
  }
}

TEST_F(ApplyCommand, ASavedPlanIsPlannedOnceAndOnlyItsLockedStepsAreCompared) {
  const json::Value step = call_step("queue/jobs", "create queue jobs", "POST", "/v1/queues");
  // The saved file brings its own manifest, which is what gets sent; the plan in it serves only
  // for the comparison.
  write("saved.json", R"({"plan": {"steps": [)" + json::to_compact_text(step) +
                          R"(]}, "manifest": {"queues": {"jobs": {}}}})" + "\n");
  std::filesystem::remove(dir / "tarnhold.yaml");  // --file plays no part
  // The fresh plan differs from the saved one; only the locked plan must match.
  platform.on("POST", "/v1/plan", Reply::json(200, plan_of({})));
  // Locks the very step that was saved, so the comparison succeeds although the fresh plan above
  // is empty.
  platform.on("POST", "/v1/applies", Reply::json(200, started(plan_of({step}))));
  platform.on("POST", "/v1/queues", Reply{201});
  platform.on("POST", "/v1/applies/a1/finish", Reply{204});

  RunResult result = apply({"--plan", "saved.json"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "[1/1] + queue/jobs                   create queue jobs\nApplied.\n");
  // One plan request here, against two in a run without `--plan`.
  EXPECT_EQ(calls(), (Strings{"POST /v1/plan", "POST /v1/applies", "POST /v1/queues [a1:7]",
                              "POST /v1/applies/a1/finish [a1:7]"}));
  auto requests = platform.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"queues":{"jobs":{}}})");
  // Without `--allow` the list is sent empty, not left out.
  EXPECT_EQ(requests[1].body, R"({"allow":[],"manifest":{"queues":{"jobs":{}}}})");
}

TEST_F(ApplyCommand, SavedStepsThatNoLongerMatchReleaseOnceWhateverTheReleaseSays) {
  // The two steps differ only in the method, POST against PUT, and would look the same in the
  // printed plan. The comparison has to cover the call itself to catch this.
  const json::Value saved = call_step("queue/jobs", "create queue jobs", "POST", "/v1/queues");
  const json::Value locked = call_step("queue/jobs", "create queue jobs", "PUT", "/v1/queues");
  write("saved.json",
        R"({"manifest": {}, "plan": {"steps": [)" + json::to_compact_text(saved) + "]}}");
  // A release that works and one that is refused must lead to the same message and status, with a
  // single DELETE and no second try.
  for (int release_status : {204, 503}) {
    StandIn own;
    own.on("POST", "/v1/plan", Reply::json(200, plan_of({saved})));
    own.on("POST", "/v1/applies", Reply::json(200, started(plan_of({locked}))));
    own.on("DELETE", "/v1/applies/a1", Reply::json(release_status, error_body("busy")));
    RunResult result = run_tarnhold(
        command_options("apply", {"--plan", "saved.json"}, own.url(), dir.path().string()));
    EXPECT_EQ(result.status, 1) << release_status;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tarnhold: the project changed since the plan was saved; plan again\n");
    Strings seen;
    for (const auto& request : own.requests())
      seen.push_back(request.method + " " + request.path());
    // Neither the queue request nor a finish appears: the mismatch is found before any step runs.
    EXPECT_EQ(seen, (Strings{"POST /v1/plan", "POST /v1/applies", "DELETE /v1/applies/a1"}))
        << release_status;
  }
}

TEST_F(ApplyCommand, ALockedPlanWithoutStepsOnlyFinishes) {
  // The plan asked for has a step; the platform locked none.
  platform.on("POST", "/v1/plan",
              Reply::json(200, plan_of({call_step("vm/web", "create vm web", "PUT", "/v1/x")})));
  // The locked plan decides what is done. Even with no steps the apply has been started, so it
  // still has to be finished, and the output says "Nothing to change." in place of "Applied.".
  platform.on("POST", "/v1/applies", Reply::json(200, started(plan_of({}))));
  platform.on("POST", "/v1/applies/a1/finish", Reply{204});
  RunResult result = apply();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Nothing to change.\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(calls(), (Strings{"POST /v1/plan", "POST /v1/plan", "POST /v1/applies",
                              "POST /v1/applies/a1/finish [a1:7]"}));
}

TEST_F(ApplyCommand, BuildWaitsPollWithoutTheApplyHeader) {
  const json::Value plan = plan_of({build_step("web", 3)});
  plans_and_locks(plan);
  // The revision number has to be the 3 the step waits for. As it is ready at once, a single poll
  // is enough and the expected calls hold one GET.
  json::Value building = json::Value::Object{
      {"revisions", json::Value::Array{json::Value::Object{{"n", 3u}, {"status", "ready"}}}}};
  platform.on("GET", "/v1/nixconfs/web", Reply::json(200, building));
  RunResult result = apply();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "[1/1] . nixconf/web                  build web\nApplied.\n");
  // The GET is sent between the lock and the finish but carries no `[a1:7]`, unlike the requests
  // that change something.
  EXPECT_EQ(calls(), (Strings{"POST /v1/plan", "POST /v1/plan", "POST /v1/applies",
                              "GET /v1/nixconfs/web", "POST /v1/applies/a1/finish [a1:7]"}));
}

TEST_F(ApplyCommand, SendsEveryRequestOverOneConnection) {
  plans_and_locks(plan_of({call_step("vm/a", "update vm a", "PUT", "/v1/vms/a"),
                           call_step("vm/b", "update vm b", "PUT", "/v1/vms/b")}));
  platform.on("PUT", "/v1/vms/a", Reply{204});
  platform.on("PUT", "/v1/vms/b", Reply{204});
  RunResult result = apply();
  EXPECT_EQ(result.status, 0) << result.err;
  // Two plans, the lock, two steps and the finish. Checking the count first shows that the single
  // connection below really carried the whole run.
  EXPECT_EQ(platform.requests().size(), 6u);
  EXPECT_EQ(platform.connections(), 1u);
}

}  // namespace
}  // namespace tarnhold::testing
