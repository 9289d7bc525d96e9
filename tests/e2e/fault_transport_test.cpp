/*
 * Breaks the exchange with the platform at each stage of a command and checks that the command
 * ends with status 1 and an error naming the path or the upload. Connections are dropped, answers
 * are cut after the status line or inside the body, redirects run in loops, and one answer nests
 * too deeply to decode. Each row scripts a platform of its own, and check runs the program and
 * compares errors, output and calls, which also show whether a locked project was released. The
 * HTTP client's own wording is matched loosely through {curl}.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <optional>

#include "fault_scenario.hpp"

namespace tarnhold::testing::faults {
namespace {

const json::Value kWeb = call_step("vm/web", "create vm web", "PUT", "/v1/vms/web");
// Expected also where the step's call is lost, as the line is printed before the answer is known.
const std::string kWebLine = "[1/1] + vm/web                       create vm web\n";
const Strings kPlansAndLock = {"POST /v1/plan", "POST /v1/plan", "POST /v1/applies"};
// Redirects are counted without the first try, so a loop shows kRedirectLimit + 1 = 11 requests.
constexpr std::size_t kRedirectLimit = 10;

Strings repeated(const std::string& call, std::size_t times) {
  return Strings(times, call);
}

// Plans `plan` (with nothing missing) and locks it; the release answers.
// Replies given to a route answer in turn, so a row's own lock or finish
// comes in here rather than after.
void plans_and_locks(StandIn& p, const json::Value& plan, std::optional<Reply> lock = {},
                     Reply finish = Reply{204}) {
  p.on("POST", "/v1/plan", Reply::json(200, plan));
  p.on("POST", "/v1/applies", lock ? std::move(*lock) : locked(plan));
  // Scripted even for the row that expects no release, where the finish of a plan without steps is
  // lost. A DELETE sent there would be answered and then show up in the calls.
  p.on("DELETE", "/v1/applies/a1", Reply{204});
  p.on("POST", "/v1/applies/a1/finish", std::move(finish));
}

// There is no status field, as check expects 1 of every row. `out` stands last with a default, so
// a row that expects nothing printed can leave it off.
struct Row {
  const char* name;
  Strings args;
  std::function<void(StandIn&)> script;
  std::string err;  // "{curl}" stands for the HTTP client's description
  Strings calls;
  std::string out = "";
};

class TransportFaults : public FaultScenario {
 protected:
  // Rows run one after another on platforms of their own but share the fixture's project folder,
  // so a row that changed the manifest would disturb those after it.
  void check(const Row& row) const {
    SCOPED_TRACE(row.name);
    StandIn own;
    row.script(own);
    RunResult result = run_on(own, row.args, {}, "");
    EXPECT_EQ(result.status, 1);
    // {curl} matches any non-empty text without a line break, since that wording belongs to the
    // client library. The text around it must match exactly.
    EXPECT_TRUE(matches_with_curl(row.err, result.err));
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(calls_to(own), row.calls);
    // Matters above all for the `pull --write` row, where half an export must not reach the file.
    EXPECT_TRUE(manifest_untouched());
  }
};

TEST_F(TransportFaults, ALostConnectionNamesThePathAndEndsTheCommand) {
  const std::string web = web_digest;
  // The times scripted below lie 3,725,000 ms back, that is 1 h 2 min 5 s, shown as "1h 2m"; a
  // lease already over is shown as "0s". The text goes to standard output before the release is
  // tried.
  const std::string holder_description =
      "apply b9 by ana started 1h 2m ago and made 3 of its 8 calls; its lease runs out in 0s.\n";
  const Row rows[] = {
      {"the first plan request is dropped before the status",
       {"plan"},
       [](StandIn& p) { p.on("POST", "/v1/plan", Reply{.drop = true}); },
       "tarnhold: /v1/plan: {curl}\n",
       {"POST /v1/plan"}},
      {"only the status line of the plan arrives",
       {"plan"},
       [](StandIn& p) {
         // The status line promises 200, but without the rest of the answer it counts as a lost
         // connection, not as an empty plan.
         p.on("POST", "/v1/plan", status_line_only(Reply::json(200, plan_of({}))));
       },
       "tarnhold: /v1/plan: {curl}\n",
       {"POST /v1/plan"}},
      {"the second plan is cut in its body",
       {"plan"},
       [](StandIn& p) {
         // The first plan is whole and misses no source, so no upload comes between it and the
         // second request, which is the one that breaks.
         p.on("POST", "/v1/plan", Reply::json(200, plan_of({})));
         p.on("POST", "/v1/plan", cut_in_body(Reply::json(200, plan_of({kWeb})), 10));
       },
       "tarnhold: /v1/plan: {curl}\n",
       {"POST /v1/plan", "POST /v1/plan"}},
      {"the upload ticket is cut in its body",
       {"plan"},
       [&](StandIn& p) {
         // The ticket holds the address to upload to. Cut after 20 bytes it cannot be used, so no
         // PUT is among the expected calls.
         p.on("POST", "/v1/plan", Reply::json(200, plan_of({}, {web})));
         p.on("POST", "/v1/nixconfs/web/uploads",
              cut_in_body(ticket_to(p, "nixconf web", "/store/web"), 20));
       },
       "tarnhold: /v1/nixconfs/web/uploads: {curl}\n",
       {"POST /v1/plan", "POST /v1/nixconfs/web/uploads"}},
      {"the storage drops the upload",
       {"plan"},
       [&](StandIn& p) {
         // Here the ticket arrives whole and the upload itself fails. The error names the source,
         // "nixconf web", and not the storage path.
         p.on("POST", "/v1/plan", Reply::json(200, plan_of({}, {web})));
         p.on("POST", "/v1/nixconfs/web/uploads", ticket_to(p, "nixconf web", "/store/web"));
         p.on("PUT", "/store/web", Reply{.drop = true});
       },
       "tarnhold: uploading nixconf web: {curl}\n",
       {"POST /v1/plan", "POST /v1/nixconfs/web/uploads", "PUT /store/web"}},
      {"the export is cut in its body",
       {"export"},
       [](StandIn& p) {
         // A GET, yet it is sent only once: the export is not repeated the way an apply's polls
         // are.
         p.on("GET", "/v1/manifest",
              cut_in_body(
                  Reply::json(200, json::Value::Object{{"manifest", json::Value::Object{}}}), 4));
       },
       "tarnhold: /v1/manifest: {curl}\n",
       {"GET /v1/manifest"}},
      {"a pull that would write gets half an export",
       {"pull", "--write"},
       [](StandIn& p) {
         p.on("GET", "/v1/manifest",
              cut_in_body(
                  Reply::json(200, json::Value::Object{{"manifest", json::Value::Object{}}}), 4));
       },
       "tarnhold: /v1/manifest: {curl}\n",
       {"GET /v1/manifest"}},
      {"the release that unlock sends is dropped, and not sent again",
       {"unlock", "--yes"},
       [](StandIn& p) {
         // Taken when the row is scripted, just before the program starts, so the elapsed time
         // still rounds down to "1h 2m".
         const std::int64_t now = now_ms();
         p.on("GET", "/v1/applies/current",
              Reply::json(200, json::Value::Object{{"id", "b9"},
                                                   {"holder", "ana"},
                                                   {"started_at", now - 3'725'000},
                                                   {"expires_at", now - 1'000},
                                                   {"made", 3u},
                                                   {"calls", 8u}}));
         p.on("DELETE", "/v1/applies/b9", Reply{.drop = true});
       },
       "tarnhold: /v1/applies/b9: {curl}\n",
       {"GET /v1/applies/current", "DELETE /v1/applies/b9"},
       holder_description},
      {"the lock request is dropped: nothing to release",
       {"apply"},
       [](StandIn& p) {
         // Neither finish nor release is scripted: without the lock's answer the program has no id
         // to send them for.
         p.on("POST", "/v1/plan", Reply::json(200, plan_of({kWeb})));
         p.on("POST", "/v1/applies", Reply{.drop = true});
       },
       "tarnhold: /v1/applies: {curl}\n",
       kPlansAndLock},
      {"a step's call is dropped before the status",
       {"apply"},
       [](StandIn& p) {
         // The project is already locked when the step fails, so the release follows and its note
         // comes after the error.
         plans_and_locks(p, plan_of({kWeb}));
         p.on("PUT", "/v1/vms/web", Reply{.drop = true});
       },
       std::string("tarnhold: vm/web: create vm web: /v1/vms/web: {curl}\n") + kReleasedNote,
       plus(kPlansAndLock, {"PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1"}),
       kWebLine},
      {"a step's call stops in its body after status 200",
       {"apply"},
       [](StandIn& p) {
         // Three bytes of the body arrive after status 200. The step still counts as failed,
         // because an answer is accepted only when it is complete.
         plans_and_locks(p, plan_of({kWeb}));
         p.on("PUT", "/v1/vms/web",
              cut_in_body(Reply::json(200, json::Value::Object{{"ok", true}}), 3));
       },
       std::string("tarnhold: vm/web: create vm web: /v1/vms/web: {curl}\n") + kReleasedNote,
       plus(kPlansAndLock, {"PUT /v1/vms/web [a1:7]", "DELETE /v1/applies/a1"}),
       kWebLine},
      {"the finish after the steps is cut in its body",
       {"apply"},
       [](StandIn& p) {
         // The empty third argument keeps the usual lock, so that only the finish is replaced. The
         // step has succeeded by then, but the lost finish still ends in status 1 and a release.
         plans_and_locks(p, plan_of({kWeb}), {},
                         cut_in_body(Reply::json(200, json::Value::Object{{"done", true}}), 2));
         p.on("PUT", "/v1/vms/web", Reply{204});
       },
       std::string("tarnhold: /v1/applies/a1/finish: {curl}\n") + kReleasedNote,
       plus(kPlansAndLock, {"PUT /v1/vms/web [a1:7]", "POST /v1/applies/a1/finish [a1:7]",
                            "DELETE /v1/applies/a1"}),
       kWebLine},
      {"the finish of a plan without steps is dropped: left locked, no note",
       {"apply"},
       [](StandIn& p) { plans_and_locks(p, plan_of({}), {}, Reply{.drop = true}); },
       "tarnhold: /v1/applies/a1/finish: {curl}\n",
       plus(kPlansAndLock, {"POST /v1/applies/a1/finish [a1:7]"})},
  };
  for (const Row& row : rows) check(row);
}

// The limit holds for plan requests, step calls and uploads alike, and reaching it is reported
// like a lost connection.
TEST_F(TransportFaults, RedirectLoopsEndAfterTenRedirects) {
  const std::string web = web_digest;
  // 307 makes the client repeat the same method, so a POST or PUT stays one and the calls can be
  // counted under one name.
  auto to = [](const char* location) { return Reply{307, "", {{"Location", location}}}; };
  // A loop between two paths: the call's first try, then each redirect.
  Strings bouncing;
  // Runs from 0 to 10, which gives 11 calls: even places go to web and odd ones to web2, so the
  // last try lands on web. The a1:7 mark is expected on the redirected calls too.
  for (std::size_t i = 0; i <= kRedirectLimit; ++i)
    bouncing.push_back(i % 2 == 0 ? "PUT /v1/vms/web [a1:7]" : "PUT /v1/vms/web2 [a1:7]");
  const Row rows[] = {
      {"the plan request redirects to itself",
       {"plan"},
       [&](StandIn& p) { p.on("POST", "/v1/plan", to("/v1/plan")); },
       "tarnhold: /v1/plan: {curl}\n",
       repeated("POST /v1/plan", kRedirectLimit + 1)},
      {"a step's call bounces between two paths",
       {"apply"},
       [&](StandIn& p) {
         plans_and_locks(p, plan_of({kWeb}));
         // 308 keeps the method as 307 does. The error still names /v1/vms/web, the path first
         // asked for, whichever path the loop ends on.
         p.on("PUT", "/v1/vms/web", Reply{308, "", {{"Location", "/v1/vms/web2"}}});
         p.on("PUT", "/v1/vms/web2", Reply{308, "", {{"Location", "/v1/vms/web"}}});
       },
       std::string("tarnhold: vm/web: create vm web: /v1/vms/web: {curl}\n") + kReleasedNote,
       plus(plus(kPlansAndLock, bouncing), {"DELETE /v1/applies/a1"}),
       kWebLine},
      {"the upload storage redirects to itself",
       {"plan"},
       [&](StandIn& p) {
         // The plan and the ticket are answered normally, so the loop starts only at the storage,
         // and the 11 PUT requests follow those two calls.
         p.on("POST", "/v1/plan", Reply::json(200, plan_of({}, {web})));
         p.on("POST", "/v1/nixconfs/web/uploads", ticket_to(p, "nixconf web", "/store/web"));
         p.on("PUT", "/store/web", to("/store/web"));
       },
       "tarnhold: uploading nixconf web: {curl}\n",
       plus({"POST /v1/plan", "POST /v1/nixconfs/web/uploads"},
            repeated("PUT /store/web", kRedirectLimit + 1))},
  };
  for (const Row& row : rows) check(row);
}

// An answer the client cannot decode is no transport failure, but it must
// end the command the same way, however deep it nests.
TEST_F(TransportFaults, AnAnswerNestedBeyondTheAllowanceIsNoPlan) {
  // Deep enough that a decoder which calls itself for each level without a limit would run out of
  // stack. The brackets balance, so depth is the only thing wrong with the text.
  constexpr std::size_t kDepth = 1'000'000;
  // The error must come from decoding, so it names "the plan" and has no {curl}. The status of 1
  // that check expects also rules out a crash.
  check(
      {"a plan of a million nested arrays",
       {"plan"},
       [](StandIn& p) {
         p.on("POST", "/v1/plan", Reply{200, std::string(kDepth, '[') + std::string(kDepth, ']')});
       },
       "tarnhold: the plan: invalid type: null, expected struct Plan\n",
       {"POST /v1/plan"}});
}

}  // namespace
}  // namespace tarnhold::testing::faults
