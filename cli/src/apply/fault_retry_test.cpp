#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <memory>

#include "apply/step_runner.hpp"
#include "client/platform_requests.hpp"
#include "support/plan_steps.hpp"
#include "support/stand_in.hpp"

namespace tarnhold {
namespace {

using namespace std::chrono_literals;
using json::Value;
using testing::call_step;
using testing::RecordedRequest;
using testing::Reply;
using testing::StandIn;
using testing::wait_step;

// Serves as both the retry window and the conflict wait. It must stay long enough for the three
// attempts that the tests below demand, and short because the storm cases wait it out in full.
constexpr auto kWindow = 80ms;

class SilentPrinter final : public ProgressPrinter {
 public:
  void print_step(std::size_t, const Step&) const override {}
};

// ready("revisions", 3) gives {"revisions":[{"n":3,"status":"ready"}]}. The number has to match
// the one the step awaits, as with AwaitBuild{"web", 3}.
Value ready(const char* key, std::uint64_t n) {
  return Value::Object{{key, Value::Array{Value::Object{{"n", n}, {"status", "ready"}}}}};
}

// One platform, one loop and one client per run, so no connection outlives
// its case.
struct Bench {
  // Finish and PUT /v1/a succeed by default, so a case scripts just the route it is about and the
  // rest of the apply can still complete.
  Bench() {
    auto made = EventLoop::create();
    EXPECT_TRUE(made);
    loop = std::move(*made);
    client = new_api_client(platform.url(), "key:secret", *loop);
    platform.on("POST", "/v1/applies/a1/finish", Reply{204});
    platform.on("PUT", "/v1/a", Reply{204});
  }

  // The hour-long renewal interval and build wait are out of reach, leaving kWindow as the limit
  // that a case can hit; cases that want renewals shorten renew_every afterwards. The runner
  // borrows the loop by raw pointer, so it must not outlive this Bench.
  StepRunner runner(std::vector<Step> steps) {
    auto started = std::make_shared<Started>();
    started->id = "a1";
    started->fence = 7;
    started->plan.steps = std::move(steps);
    StepRunner r;
    r.client = client;
    r.started = std::move(started);
    r.poll_interval = 5ms;
    r.renew_every = 1h;
    r.conflict_wait = kWindow;
    r.build_wait = 1h;
    r.retry_window = kWindow;
    r.last_renewal = Clock::now();
    r.loop = loop.get();
    return r;
  }

  // Reduces the outcome to one comparable string. std::get throws if the run ended with anything
  // but an AppError, which fails the test rather than passing for an error text.
  std::string run(StepRunner runner) {
    std::size_t current = 0;
    auto outcome = run_steps(runner, InterruptReceiver(), current, SilentPrinter());
    if (outcome) return "completed";
    return std::get<AppError>(outcome.error()).text();
  }

  // Counts requests as received, whatever became of the reply: one whose connection was dropped or
  // whose answer was cut still counts.
  std::size_t count(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : platform.requests())
      n += request.method == method && request.path() == path ? 1 : 0;
    return n;
  }

  // Members are destroyed in reverse order: the client goes before the loop it was created on, and
  // both go before the platform.
  StandIn platform;
  std::unique_ptr<EventLoop> loop;
  ApiClientHandle client;
};

// Kept out of line: inlined, GCC 12 takes the moved error for uninitialised.
[[gnu::noinline]] StepResult<bool> as_step_result(std::expected<bool, AppError> result) {
  if (result) return *result;
  return std::unexpected(std::move(result).error());
}

// The release after a failed apply, as the apply command repeats it.
std::string release_with_retries(Bench& bench) {
  // The runner has no steps; it only supplies the client, the loop and the timing that
  // retry_transient works with. Each attempt calls the lambda again and so sends a fresh DELETE.
  StepRunner runner = bench.runner({});
  std::function<StepResult<bool>()> release = [&] {
    return as_step_result(release_apply(*runner.client, "a1"));
  };
  auto released = retry_transient<bool>(runner, InterruptReceiver(), release);
  return released ? std::string("completed") : std::get<AppError>(released.error()).text();
}

// An operation that the retry rule guards: the route it calls, what a
// success answers there, how its failure reads, and how to run it.
struct Guarded {
  // Names the operation in the trace when a combination fails.
  const char* name;
  std::string method;
  std::string path;
  Reply success;
  const char* wrap;  // "{}" stands for the operation's own error
  std::function<std::string(Bench&)> run;
};

const std::vector<Guarded>& guarded() {
  static const std::vector<Guarded> operations = {
      {"the lease renewal", "POST", "/v1/applies/a1/renew", Reply{204}, "vm/a: do it: {}",
       [](Bench& b) {
         // An interval of zero makes the renewal due as soon as the step starts. Its failure is
         // reported under the step's own prefix, although the step's PUT would have succeeded.
         StepRunner r = b.runner({call_step("vm/a", "do it", {"PUT", "/v1/a", {}})});
         r.renew_every = 0ms;
         return b.run(std::move(r));
       }},
      {"a build poll", "GET", "/v1/nixconfs/web", Reply::json(200, ready("revisions", 3)),
       "nixconf/web: do it: {}",
       [](Bench& b) {
         return b.run(b.runner({wait_step("nixconf/web", "do it", AwaitBuild{"web", 3})}));
       }},
      {"a deployment poll", "GET", "/v1/functions/api", Reply::json(200, ready("deployments", 4)),
       "function/api: do it: {}",
       [](Bench& b) {
         return b.run(b.runner({wait_step("function/api", "do it", AwaitDeployment{"api", 4})}));
       }},
      {"the release", "DELETE", "/v1/applies/a1", Reply{204}, "{}",
       [](Bench& b) { return release_with_retries(b); }},
  };
  return operations;
}

struct Fault {
  const char* name;
  Reply reply;
};

// Takes the reply by value, so one whole reply can be cut at several places. The count starts at
// the status line, not at the body.
Reply cut(Reply reply, std::size_t bytes) {
  reply.cut_after = bytes;
  return reply;
}

// What the retry rule counts as transient: 502, 503, 504, and every answer
// that never arrived whole.
std::vector<Fault> transient_faults() {
  // Both cut replies carry status 200, so a retry can come only from their being incomplete. The
  // first stops after the 17 bytes of the status line, before any header; the second lacks the
  // last two bytes of its body.
  const Reply whole = Reply::json(200, Value::Object{{"n", 1}});
  return {
      {"502", Reply::json(502, Value::Object{{"code", "bad_gateway"}})},
      {"503", Reply::json(503, Value::Object{{"code", "busy"}})},
      {"504", Reply::json(504, Value::Object{{"code", "gateway_timeout"}})},
      {"a dropped connection", Reply{.drop = true}},
      {"a lone status line", cut(whole, std::string_view("HTTP/1.1 200 OK\r\n").size())},
      {"a body cut short", cut(whole, testing::format_reply(whole, false).size() - 2)},
  };
}

// Replies for a route are used in the order they were added: fault, fault, success. Exactly three
// requests shows both that each fault was retried and that nothing was sent again after the
// success.
TEST(RetryRuleFaults, AStormThatEndsIsRiddenOut) {
  for (const Guarded& op : guarded()) {
    for (const Fault& fault : transient_faults()) {
      SCOPED_TRACE(fmt::format("{}, {} twice", op.name, fault.name));
      Bench bench;
      bench.platform.on(op.method, op.path, fault.reply);
      bench.platform.on(op.method, op.path, fault.reply);
      bench.platform.on(op.method, op.path, op.success);
      EXPECT_EQ(op.run(bench), "completed");
      EXPECT_EQ(bench.count(op.method, op.path), 3u);
    }
  }
}

TEST(RetryRuleFaults, AStormThatOutlastsTheWindowEndsWithItsLastFailure) {
  for (const Guarded& op : guarded()) {
    SCOPED_TRACE(op.name);
    Bench bench;
    // The handler is kept by the platform and numbers its answers, so the test can tell the last
    // failure from earlier ones. Shared ownership keeps the counter valid for both, and the atomic
    // allows for the handler running on another thread.
    auto attempts = std::make_shared<std::atomic<int>>(0);
    bench.platform.on(op.method, op.path, [attempts](const RecordedRequest&) {
      return Reply::json(
          503, Value::Object{{"code", "busy"}, {"detail", fmt::format("attempt {}", ++*attempts)}});
    });
    const auto start = Clock::now();
    const std::string error = op.run(bench);
    // Only a lower bound is checked: giving up early is wrong, while a loaded machine may overrun
    // the window.
    EXPECT_GE(Clock::now() - start, kWindow);
    EXPECT_GE(*attempts, 3);
    EXPECT_EQ(bench.count(op.method, op.path), static_cast<std::size_t>(attempts->load()));
    // If five attempts were made, the lease renewal must report "vm/a: do it: POST
    // /v1/applies/a1/renew: 503 busy: attempt 5". An error kept from the first attempt would fail
    // here.
    const std::string last =
        fmt::format("{} {}: 503 busy: attempt {}", op.method, op.path, attempts->load());
    EXPECT_EQ(error, fmt::format(fmt::runtime(op.wrap), last));
  }
}

TEST(RetryRuleFaults, OtherFailuresEndTheOperationAtOnce) {
  struct Refusal {
    int status;
    const char* code;
  };
  // 500 and 501 sit just below the transient 502 to 504, so a rule that retried every 5xx would be
  // caught. The 409 shows that these operations do not wait out conflicts.
  const Refusal refusals[] = {{500, "boom"}, {409, "conflict"}, {429, "slow_down"}, {501, "nope"}};
  for (const Guarded& op : guarded()) {
    for (const Refusal& refusal : refusals) {
      SCOPED_TRACE(fmt::format("{}, {}", op.name, refusal.status));
      Bench bench;
      bench.platform.on(op.method, op.path,
                        Reply::json(refusal.status, Value::Object{{"code", refusal.code}}));
      const std::string error = op.run(bench);
      // The replies carry no detail, so the expected text ends in a colon and a space, as in "500
      // boom: ".
      EXPECT_EQ(error,
                fmt::format(fmt::runtime(op.wrap), fmt::format("{} {}: {} {}: ", op.method, op.path,
                                                               refusal.status, refusal.code)));
      EXPECT_EQ(bench.count(op.method, op.path), 1u);
    }
  }
}

// A call that the platform refuses with a conflict for good: the lease is
// renewed while it waits, and the last refusal is the step's error.
TEST(ConflictFaults, AConflictThatNeverEndsKeepsTheLeaseAndReportsTheLastRefusal) {
  Bench bench;
  auto attempts = std::make_shared<std::atomic<int>>(0);
  bench.platform.on("POST", "/v1/c", [attempts](const RecordedRequest&) {
    return Reply::json(409, Value::Object{{"code", "conflict"},
                                          {"detail", fmt::format("attempt {}", ++*attempts)}});
  });
  bench.platform.on("POST", "/v1/applies/a1/renew", Reply{204});
  StepRunner runner = bench.runner({call_step("queue/q", "do it", {"POST", "/v1/c", {}}, true)});
  // Four intervals of 20 ms fit in the 80 ms wait; asking for only two renewals below leaves slack
  // for slow scheduling.
  runner.renew_every = 20ms;
  const auto start = Clock::now();
  const std::string error = bench.run(std::move(runner));
  EXPECT_GE(Clock::now() - start, kWindow);
  EXPECT_EQ(error,
            fmt::format("queue/q: do it: POST /v1/c: 409 conflict: attempt {}", attempts->load()));
  EXPECT_GE(*attempts, 3);
  EXPECT_GE(bench.count("POST", "/v1/applies/a1/renew"), 2u);
  // The Bench would have answered a finish with 204, so zero means that the failed run never sent
  // one.
  EXPECT_EQ(bench.count("POST", "/v1/applies/a1/finish"), 0u);
}

// A 410 is not transient, so the first refused renewal ends the wait early, and its error replaces
// the conflict that was being waited out.
TEST(ConflictFaults, ARenewalRefusedDuringTheWaitEndsTheStep) {
  Bench bench;
  bench.platform.on("POST", "/v1/c", Reply::json(409, Value::Object{{"code", "conflict"}}));
  bench.platform.on("POST", "/v1/applies/a1/renew",
                    Reply::json(410, Value::Object{{"code", "gone"}, {"detail", "lease lost"}}));
  StepRunner runner = bench.runner({call_step("queue/q", "do it", {"POST", "/v1/c", {}}, true)});
  // Not due at the step's start: the renewal falls due during the wait.
  runner.renew_every = 30ms;
  EXPECT_EQ(bench.run(std::move(runner)),
            "queue/q: do it: POST /v1/applies/a1/renew: 410 gone: lease lost");
  // At least one conflict shows that the call was tried before the renewal. The renewal being the
  // last request shows that the call was not repeated once the lease was lost.
  EXPECT_GE(bench.count("POST", "/v1/c"), 1u);
  EXPECT_EQ(bench.count("POST", "/v1/applies/a1/renew"), 1u);
  EXPECT_EQ(bench.platform.requests().back().path(), "/v1/applies/a1/renew");
}

}  // namespace
}  // namespace tarnhold
