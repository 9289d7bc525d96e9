#include "apply/step_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/plan_steps.hpp"
#include "support/stand_in.hpp"

namespace tarnhold {
namespace {

using namespace std::chrono_literals;
using json::Value;
using testing::call_step;
using testing::Reply;
using testing::StandIn;
using testing::wait_step;

class RecordingPrinter final : public ProgressPrinter {
 public:
  void print_step(std::size_t index, const Step& step) const override {
    lines.push_back(std::to_string(index) + " " + step.resource);
  }
  // Mutable because print_step is const in the interface, yet each call has to be recorded.
  mutable std::vector<std::string> lines;
};

// Builds an answer with a single entry under "revisions", the list a nixconf wait reads. A
// function wait reads "deployments" and would find nothing in it.
Value status_answer(std::uint64_t n, std::string status, std::optional<std::string> error = {}) {
  Value::Object entry{{"n", n}, {"status", std::move(status)}};
  if (error) entry.emplace("error", *error);
  return Value::Object{{"revisions", Value::Array{Value(std::move(entry))}}};
}

class StepRunnerTest : public ::testing::Test {
 protected:
  // The loop has to exist before the client, which is built on it. The finish route is registered
  // here because every plan that completes ends with that request.
  void SetUp() override {
    auto made = EventLoop::create();
    ASSERT_TRUE(made);
    loop = std::move(*made);
    client = new_api_client(platform.url(), "key:secret", *loop);
    platform.on("POST", "/v1/applies/a1/finish", Reply::json(200, Value::Object{}));
  }

  // With 5 ms pauses, a 60 ms window leaves room for several tries while a test that runs into it
  // stays short. Renewal is an hour away, so no renew request turns up in the recorded paths
  // unless a test changes `renew_every` or `last_renewal`.
  StepRunner make_runner(std::vector<Step> steps) {
    auto started = std::make_shared<Started>();
    started->id = "a1";
    started->fence = 7;
    started->plan.steps = std::move(steps);
    StepRunner runner;
    runner.client = client;
    runner.started = started;
    runner.poll_interval = 5ms;
    runner.renew_every = 1h;
    runner.conflict_wait = 60ms;
    runner.build_wait = 60ms;
    runner.retry_window = 60ms;
    runner.last_renewal = Clock::now();
    runner.loop = loop.get();
    return runner;
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& request : platform.requests())
      out.push_back(request.method + " " + request.path());
    return out;
  }

  // Gives each of the three outcomes a string, so one comparison checks both the kind of ending
  // and the exact error text. The default receiver stands for a run without an interrupt.
  std::string run_error(StepRunner& runner, const InterruptReceiver& interrupt = {}) {
    std::size_t current = 0;
    auto outcome = run_steps(runner, interrupt, current, printer);
    if (outcome) return "completed";
    if (std::holds_alternative<Interrupted>(outcome.error())) return "interrupted";
    return std::get<AppError>(outcome.error()).text();
  }

  StandIn platform;
  // Members are destroyed in reverse order, so the fixture lets go of its client before the loop
  // that the client was built on.
  std::unique_ptr<EventLoop> loop;
  ApiClientHandle client;
  RecordingPrinter printer;
};

TEST_F(StepRunnerTest, RunsCallsInOrderWithTheApplyHeaderThenFinishesOnce) {
  platform.on("PUT", "/v1/vms/web", Reply::json(200, Value::Object{}));
  // A 204 with an empty body has to count as success like the 200 above.
  platform.on("DELETE", "/v1/disks/old", Reply{204, "", {}, 0ms, false});
  StepRunner runner =
      make_runner({call_step("vm/web", "do it", {"PUT", "/v1/vms/web", {}}),
                   call_step("disk/old", "do it", {"DELETE", "/v1/disks/old", {}})});
  // Starts at a value the run can never produce for two steps, so the 2 below must have been
  // written by run_steps.
  std::size_t current = 99;
  ASSERT_TRUE(run_steps(runner, InterruptReceiver(), current, printer));
  EXPECT_EQ(current, 2u);
  EXPECT_EQ(printer.lines, (std::vector<std::string>{"0 vm/web", "1 disk/old"}));
  EXPECT_EQ(paths(), (std::vector<std::string>{"PUT /v1/vms/web", "DELETE /v1/disks/old",
                                               "POST /v1/applies/a1/finish"}));
  // The header joins the id and the fence set in make_runner, "a1" and 7, and the finish request
  // must carry it too.
  for (const auto& request : platform.requests())
    EXPECT_EQ(request.header("corvane-apply"), "a1:7");
}

TEST_F(StepRunnerTest, StepErrorsNameTheStepAndStopBeforeTheFinish) {
  platform.on("POST", "/v1/x", Reply::json(502, Value::Object{{"code", "bad_gateway"}}));
  platform.on("POST", "/v1/locked", Reply::json(409, Value::Object{{"code", "locked"}}));
  struct Case {
    Step step;
    std::string error;
    std::size_t requests;
  };
  // The first two steps allow conflict retries, yet a 502 and a 409 with another code are each
  // sent once. The third fails before anything is sent, hence no request at all.
  const Case cases[] = {
      {call_step("vm/a", "do it", {"POST", "/v1/x", {}}, true),
       "vm/a: do it: POST /v1/x: 502 bad_gateway: ", 1},
      {call_step("vm/a", "do it", {"POST", "/v1/locked", {}}, true),
       "vm/a: do it: POST /v1/locked: 409 locked: ", 1},
      {call_step("vm/a", "do it", {"BAD METHOD", "/v1/x", {}}), "vm/a: do it: invalid HTTP method",
       0},
  };
  for (const auto& c : cases) {
    // The server is shared by all the cases, so each one counts only the requests it added. The
    // second step would add one more if a failure did not stop the run.
    std::size_t before = platform.requests().size();
    StepRunner runner = make_runner({c.step, call_step("vm/b", "do it", {"POST", "/v1/x", {}})});
    EXPECT_EQ(run_error(runner), c.error);
    EXPECT_EQ(platform.requests().size() - before, c.requests) << c.error;
  }
  for (const auto& path : paths()) EXPECT_NE(path, "POST /v1/applies/a1/finish");
}

TEST_F(StepRunnerTest, ConflictsAreRetriedOnlyWhenAllowedAndUntilTheWindowCloses) {
  platform.on("POST", "/v1/c",
              Reply::json(409, Value::Object{{"code", "conflict"}, {"detail", "busy"}}));
  // The flag is off, so the conflict is final after one request although the window is still open.
  StepRunner once = make_runner({call_step("queue/q", "do it", {"POST", "/v1/c", {}}, false)});
  EXPECT_EQ(run_error(once), "queue/q: do it: POST /v1/c: 409 conflict: busy");
  EXPECT_EQ(platform.requests().size(), 1u);

  StepRunner retried = make_runner({call_step("queue/q", "do it", {"POST", "/v1/c", {}}, true)});
  auto start = Clock::now();
  EXPECT_EQ(run_error(retried), "queue/q: do it: POST /v1/c: 409 conflict: busy");
  // The run may give up only once the 60 ms window has passed. The count below includes the one
  // request of the first runner, so more than 3 means at least three tries here.
  EXPECT_GE(Clock::now() - start, 60ms);
  EXPECT_GT(platform.requests().size(), 3u);
}

TEST_F(StepRunnerTest, ConflictThenSuccessCompletes) {
  // The two replies for this route are used in turn: the first try meets the conflict and the
  // second succeeds.
  platform.on("POST", "/v1/c", Reply::json(409, Value::Object{{"code", "conflict"}}));
  platform.on("POST", "/v1/c", Reply::json(200, Value::Object{}));
  StepRunner runner = make_runner({call_step("queue/q", "do it", {"POST", "/v1/c", {}}, true)});
  EXPECT_EQ(run_error(runner), "completed");
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"POST /v1/c", "POST /v1/c", "POST /v1/applies/a1/finish"}));
}

TEST_F(StepRunnerTest, RenewsWhenDueAndMovesLastRenewalToTheAnswer) {
  platform.on("PUT", "/v1/a", Reply::json(200, Value::Object{}));
  platform.on("POST", "/v1/applies/a1/renew", Reply::json(200, Value::Object{}));
  StepRunner runner = make_runner({call_step("vm/a", "do it", {"PUT", "/v1/a", {}}),
                                   call_step("vm/b", "do it", {"PUT", "/v1/a", {}})});
  runner.renew_every = 1h;
  // Two hours since the last renewal against an interval of one hour makes it due at the first
  // step. Without the update after the answer, the second step would renew again.
  runner.last_renewal = Clock::now() - 2h;
  EXPECT_EQ(run_error(runner), "completed");
  // Due at the first step only: the renewal moved last_renewal to now.
  EXPECT_EQ(paths(), (std::vector<std::string>{"POST /v1/applies/a1/renew", "PUT /v1/a",
                                               "PUT /v1/a", "POST /v1/applies/a1/finish"}));
  EXPECT_GT(runner.last_renewal, Clock::now() - 1min);
  EXPECT_EQ(platform.requests()[0].header("corvane-apply"), "a1:7");
}

TEST_F(StepRunnerTest, TransientRenewalFailuresRetryUntilTheWindowThenFailTheStep) {
  platform.on("POST", "/v1/applies/a1/renew", Reply::json(503, Value::Object{{"code", "busy"}}));
  StepRunner runner = make_runner({call_step("vm/a", "do it", {"PUT", "/v1/a", {}})});
  // A zero interval makes the renewal due at every check, so the step's PUT is never reached while
  // renewing fails. The loop below confirms that no other path was requested.
  runner.renew_every = 0ms;
  EXPECT_EQ(run_error(runner), "vm/a: do it: POST /v1/applies/a1/renew: 503 busy: ");
  auto requests = platform.requests();
  // More than three requests show that the 503 was repeated within the retry window before the
  // step failed.
  EXPECT_GT(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_EQ(request.path(), "/v1/applies/a1/renew");
}

TEST_F(StepRunnerTest, NonTransientRenewalFailureIsNotRetried) {
  // A 500 is not among the transient statuses, so one request is enough to fail the step. The
  // empty object has no code or detail, which leaves the gaps in the expected text.
  platform.on("POST", "/v1/applies/a1/renew", Reply::json(500, Value::Object{}));
  StepRunner runner = make_runner({call_step("vm/a", "do it", {"PUT", "/v1/a", {}})});
  runner.renew_every = 0ms;
  EXPECT_EQ(run_error(runner), "vm/a: do it: POST /v1/applies/a1/renew: 500 : ");
  EXPECT_EQ(platform.requests().size(), 1u);
}

TEST_F(StepRunnerTest, BuildWaitPollsUntilReadyWithoutTheApplyHeader) {
  // The four polls meet an answer without the list, a 503, an unfinished build and a ready one.
  // The first and third read as Pending, and the second is retried inside the read, so none of
  // them fails the step.
  platform.on("GET", "/v1/nixconfs/web", Reply::json(200, Value::Object{}));
  platform.on("GET", "/v1/nixconfs/web", Reply::json(503, Value::Object{}));
  platform.on("GET", "/v1/nixconfs/web", Reply::json(200, status_answer(3, "building")));
  platform.on("GET", "/v1/nixconfs/web", Reply::json(200, status_answer(3, "ready")));
  StepRunner runner = make_runner({wait_step("nixconf/web", "build it", AwaitBuild{"web", 3})});
  EXPECT_EQ(run_error(runner), "completed");
  auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 5u);
  // The fifth request is the finish, which does carry the header, so the loop stops before it.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(requests[i].path(), "/v1/nixconfs/web");
    EXPECT_FALSE(requests[i].header("corvane-apply"));
  }
}

TEST_F(StepRunnerTest, FailedBuildsCarryTheirReasonAndLogTail) {
  std::string log;
  for (int i = 1; i <= 40; ++i) log += "line " + std::to_string(i) + "\r\n";
  std::string tail;
  for (int i = 11; i <= 40; ++i) tail += (i > 11 ? "\n" : "") + ("line " + std::to_string(i));
  struct Case {
    Value answer;
    std::optional<Reply> logs;
    std::string error;
  };
  // A blank log leaves out the heading as well, and a log that answers 404 must not replace the
  // build's own failure with an error about the log.
  const Case cases[] = {
      {status_answer(3, "failed", "it broke"), Reply::json(200, Value::Object{{"text", log}}),
       "nixconf/web: build it: /v1/nixconfs/web: build 3 failed: it broke\nThe end of its build "
       "log:\n" +
           tail},
      {status_answer(3, "failed"), Reply::json(200, Value::Object{{"text", " \n\n"}}),
       "nixconf/web: build it: /v1/nixconfs/web: build 3 failed: see its logs"},
      {status_answer(3, "failed"), Reply::json(404, Value::Object{}),
       "nixconf/web: build it: /v1/nixconfs/web: build 3 failed: see its logs"},
  };
  for (const auto& c : cases) {
    // A server for each case keeps the replies registered for the same routes apart.
    StandIn own;
    own.on("GET", "/v1/nixconfs/web", Reply::json(200, c.answer));
    if (c.logs) own.on("GET", "/v1/nixconfs/web/revisions/3/logs", *c.logs);
    StepRunner runner = make_runner({wait_step("nixconf/web", "build it", AwaitBuild{"web", 3})});
    runner.client = new_api_client(own.url(), "key:secret", *loop);
    EXPECT_EQ(run_error(runner), c.error);
  }
}

TEST_F(StepRunnerTest, StepErrorsShowThePlatformsControlsEscaped) {
  // Each hostile text in every platform field of a step's failure: the step's
  // resource and summary, the answer's code and detail, the build's reason
  // and its log; only the log's own line feeds and tabs stay.
  struct Hostile {
    std::string raw;
    std::string shown;   // on one line
    std::string in_log;  // in the log's tail
  };
  const Hostile texts[] = {
      {"ok\r", "ok\\r", "ok\\r"},
      {"\x1B]0;owned\x07", "\\u{1b}]0;owned\\u{7}", "\\u{1b}]0;owned\\u{7}"},
      {"\x1B[2J\x7F", "\\u{1b}[2J\\u{7f}", "\\u{1b}[2J\\u{7f}"},
      {"\xC2\x9B[1A", "\\u{9b}[1A", "\\u{9b}[1A"},
      {"a\tb\nc", "a\tb\\nc", "a\tb\nc"},
  };
  for (const Hostile& h : texts) {
    SCOPED_TRACE(h.shown);
    StandIn own;
    own.on("POST", "/v1/x", Reply::json(409, Value::Object{{"code", h.raw}, {"detail", h.raw}}));
    own.on("GET", "/v1/nixconfs/web", Reply::json(200, status_answer(3, "failed", h.raw)));
    // The raw text stands in the middle of a line and again before the final break. For "ok\r" the
    // second line ends in two returns: one belongs to the break and goes, the other is escaped.
    own.on(
        "GET", "/v1/nixconfs/web/revisions/3/logs",
        Reply::json(200, Value::Object{{"text", "one " + h.raw + " end\ntwo\t" + h.raw + "\r\n"}}));
    // The code in the answer is the raw text and never "conflict", so this 409 is final at the
    // first try.
    Step call = call_step("vm/" + h.raw, "update " + h.raw, {"POST", "/v1/x", {}});
    StepRunner failing_call = make_runner({call});
    failing_call.client = new_api_client(own.url(), "key:secret", *loop);
    EXPECT_EQ(run_error(failing_call), "vm/" + h.shown + ": update " + h.shown +
                                           ": POST /v1/x: 409 " + h.shown + ": " + h.shown);
    StepRunner failing_build =
        make_runner({wait_step("nixconf/web", "build it", AwaitBuild{"web", 3})});
    failing_build.client = new_api_client(own.url(), "key:secret", *loop);
    EXPECT_EQ(run_error(failing_build),
              "nixconf/web: build it: /v1/nixconfs/web: build 3 failed: " + h.shown +
                  "\nThe end of its build log:\none " + h.in_log + " end\ntwo\t" + h.in_log);
  }
}

TEST_F(StepRunnerTest, WaitGivesUpAfterTheBuildWait) {
  // An empty list reads as Pending on every poll, so only the 60 ms build wait can end the run.
  // The message says "build" for a function as well.
  platform.on("GET", "/v1/functions/api",
              Reply::json(200, Value::Object{{"deployments", Value::Array{}}}));
  Step step = wait_step("function/api", "deploy", AwaitDeployment{"api", 12});
  StepRunner runner = make_runner({step});
  EXPECT_EQ(run_error(runner),
            "function/api: deploy: /v1/functions/api: build 12 is still not done");
}

TEST_F(StepRunnerTest, AnInterruptAlreadySentStopsBeforeTheFirstLine) {
  auto channel = make_interrupt_channel();
  ASSERT_TRUE(channel);
  // Sent before the run starts, so neither a progress line nor a request, the finish included, may
  // follow.
  channel->sender.send();
  StepRunner runner = make_runner({call_step("vm/a", "do it", {"PUT", "/v1/a", {}})});
  std::size_t current = 0;
  auto outcome = run_steps(runner, channel->receiver, current, printer);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(std::holds_alternative<Interrupted>(outcome.error()));
  EXPECT_TRUE(printer.lines.empty());
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(StepRunnerTest, AnInterruptDuringARequestOrPauseEndsTheRunAtOnce) {
  auto channel = make_interrupt_channel();
  ASSERT_TRUE(channel);
  InterruptSender* sender = &channel->sender;
  // The second poll's answer never comes in time: the interrupt arrives first.
  auto polls = std::make_shared<std::atomic<int>>(0);
  // The first poll answers "building", which leads through a pause to the second. That one sends
  // the interrupt and holds its answer back for five seconds, so the interrupt must end a request
  // still in flight.
  platform.on("GET", "/v1/nixconfs/web", [sender, polls](const testing::RecordedRequest&) {
    if (++*polls == 1) return Reply::json(200, status_answer(3, "building"));
    sender->send();
    return Reply{200, "{}", {}, 5000ms, false};
  });
  StepRunner runner = make_runner({wait_step("nixconf/web", "build it", AwaitBuild{"web", 3}),
                                   call_step("vm/a", "do it", {"PUT", "/v1/a", {}})});
  // Long enough that the build wait cannot be what ends this run.
  runner.build_wait = 1h;
  std::size_t current = 0;
  auto start = Clock::now();
  auto outcome = run_steps(runner, channel->receiver, current, printer);
  // Less than the five seconds of the held answer, so a run that waited for it would fail here.
  EXPECT_LT(Clock::now() - start, 3s);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(std::holds_alternative<Interrupted>(outcome.error()));
  EXPECT_EQ(current, 0u);
  EXPECT_EQ(printer.lines.size(), 1u);
  // Nothing follows the abandoned poll.
  EXPECT_TRUE(platform.wait_for_requests(2, 2s));
  // 50 ms is ten poll intervals, time enough for a stray poll, log read or finish request to show
  // up in the count.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(platform.requests().size(), 2u);
}

TEST_F(StepRunnerTest, AnInterruptDuringTheFinishLeavesTheCountAtTheEnd) {
  auto channel = make_interrupt_channel();
  ASSERT_TRUE(channel);
  InterruptSender* sender = &channel->sender;
  platform.on("PUT", "/v1/a", Reply::json(200, Value::Object{}));
  // The step succeeds and the interrupt arrives while the finish is unanswered; five seconds of
  // delay keep the answer from winning.
  platform.on("POST", "/v1/applies/a1/finish", [sender](const testing::RecordedRequest&) {
    sender->send();
    return Reply{200, "{}", {}, 5000ms, false};
  });
  StepRunner runner = make_runner({call_step("vm/a", "do it", {"PUT", "/v1/a", {}})});
  std::size_t current = 0;
  auto outcome = run_steps(runner, channel->receiver, current, printer);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(std::holds_alternative<Interrupted>(outcome.error()));
  // One step in the plan, so 1 is the step count and not the index of a step; 0 would say that the
  // step itself was interrupted.
  EXPECT_EQ(current, 1u);
}

TEST_F(StepRunnerTest, AClosedChannelNeverStopsTheSteps) {
  auto channel = make_interrupt_channel();
  ASSERT_TRUE(channel);
  // The receiver is copied out first; the sender is then moved into a scope that ends at once,
  // which closes the channel without sending. A closed channel must not read as an interrupt,
  // either between steps or during a request.
  InterruptReceiver receiver = channel->receiver;
  { InterruptSender dropped = std::move(channel->sender); }
  platform.on("PUT", "/v1/a", Reply::json(200, Value::Object{}));
  StepRunner runner = make_runner({call_step("vm/a", "do it", {"PUT", "/v1/a", {}})});
  EXPECT_EQ(run_error(runner, receiver), "completed");
}

}  // namespace
}  // namespace tarnhold
