#include <gtest/gtest.h>

#include <functional>

#include "fault_scenario.hpp"

namespace tarnhold::testing::faults {
namespace {

const json::Value kWeb = call_step("vm/web", "create vm web", "PUT", "/v1/vms/web");

// The text is the whole reply body; the expected errors quote it after the status and its reason
// phrase.
Reply refusal(int status, std::string text) {
  return Reply{status, std::move(text), {{"Content-Type", "text/plain"}}};
}

struct Row {
  const char* name;
  const char* command;
  std::function<void(StandIn& store)> storage;
  std::string err;
  Strings calls;   // to the platform
  Strings stored;  // to the storage
};

using RefusedUploads = FaultScenario;

// Both sources are missing; the storage that the tickets name refuses one.
TEST_F(RefusedUploads, EndTheCommandBeforeAnythingElseIsUploadedOrLocked) {
  // The ticket for api is missing here because tickets are fetched one at a time, each just before
  // its own upload.
  const Strings web_only = {"POST /v1/plan", "POST /v1/nixconfs/web/uploads"};
  const Strings both = {"POST /v1/plan", "POST /v1/nixconfs/web/uploads",
                        "POST /v1/functions/api/uploads"};
  const Row rows[] = {
      {"plan: the first upload is forbidden",
       "plan",
       [](StandIn& s) { s.on("PUT", "/store/web", refusal(403, "uploads are closed here")); },
       "tarnhold: uploading nixconf web: 403 Forbidden: uploads are closed here\n",
       web_only,
       {"PUT /store/web"}},
      {"apply: the first upload is forbidden, and nothing is locked",
       "apply",
       [](StandIn& s) { s.on("PUT", "/store/web", refusal(403, "uploads are closed here")); },
       "tarnhold: uploading nixconf web: 403 Forbidden: uploads are closed here\n",
       web_only,
       {"PUT /store/web"}},
      {"plan: the second upload is forbidden after the first went through",
       "plan",
       [](StandIn& s) {
         s.on("PUT", "/store/web", Reply{200});
         // The line break has to reach the error text as it is, neither escaped nor cut off.
         s.on("PUT", "/store/api", refusal(403, "quota\nexceeded"));
       },
       "tarnhold: uploading function api: 403 Forbidden: quota\nexceeded\n",
       both,
       {"PUT /store/web", "PUT /store/api"}},
      {"plan: a busy storage is not asked again",
       "plan",
       [](StandIn& s) { s.on("PUT", "/store/web", refusal(503, "busy")); },
       "tarnhold: uploading nixconf web: 503 Service Unavailable: busy\n",
       web_only,
       {"PUT /store/web"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh servers for each row, so that no recorded call or scripted reply carries over to the
    // next.
    StandIn own;
    StandIn store;
    own.on("POST", "/v1/plan", Reply::json(200, plan_of({kWeb}, {web_digest, api_digest})));
    own.on("POST", "/v1/nixconfs/web/uploads", ticket_to(store, "nixconf web", "/store/web"));
    own.on("POST", "/v1/functions/api/uploads", ticket_to(store, "function api", "/store/api"));
    own.on("POST", "/v1/applies", locked(plan_of({kWeb})));
    row.storage(store);
    RunResult result = run_on(own, {row.command});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // Exactly the error: no "uploaded source" line, not even for an upload that went through.
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(calls_to(own), row.calls);
    // The lists are compared whole, so a second try after the 503 would show as one more PUT.
    EXPECT_EQ(calls_to(store), row.stored);
    EXPECT_TRUE(manifest_untouched());
  }
}

}  // namespace
}  // namespace tarnhold::testing::faults
