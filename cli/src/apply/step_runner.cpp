/*
 * Works through a plan one step at a time: renews the lease if it is due, then either sends the
 * step's API call or polls until a revision is ready, and sends the finish request after the last
 * step. Reads and renewals go through the transient retry, while a step's own call is repeated
 * only on a conflict the step allows. Each pause between polls or conflict tries is followed by a
 * renewal check against the runner's shared `last_renewal`. Errors and the interrupt travel up as
 * one result type, and only errors get the step's name put before them.
 */
#include "apply/step_runner.hpp"

#include <fmt/format.h>

#include "apply/revision_status.hpp"
#include "client/api_client.hpp"
#include "client/path_segment.hpp"
#include "client/platform_requests.hpp"
#include "common/debug_quote.hpp"
#include "common/expected.hpp"
#include "common/io.hpp"
#include "plan/plan_text.hpp"

namespace tarnhold {
namespace {

// A failed request means the interrupt when the channel was sent: the
// interrupt is always looked at first.
template <class T>
StepResult<T> or_interrupted(std::expected<T, AppError> result,
                             const InterruptReceiver& interrupt) {
  // A result that did arrive is kept even if the interrupt was sent meanwhile; a later check or
  // pause stops the run then.
  if (result) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
  if (interrupt.sent()) return std::unexpected(Interrupted{});
  return std::unexpected(std::move(result.error()));
}

// No apply header goes with a read, unlike the calls in run_call. Transient failures are retried
// in here, so a caller sees one only after the retry window has closed.
StepResult<json::Value> get(StepRunner& runner, const InterruptReceiver& interrupt,
                            const std::string& path) {
  return retry_transient<json::Value>(runner, interrupt, [&]() -> StepResult<json::Value> {
    return or_interrupted(call_api(*runner.client, "GET", path, nullptr, std::nullopt, interrupt),
                          interrupt);
  });
}

// Status and code must both match: a 409 with the code "locked" is final.
bool is_conflict(const AppError& error) {
  const auto* api = error.api_failure();
  return api != nullptr && api->status == 409 && api->code == "conflict";
}

// Repeats the call while it answers with a conflict and the step allows it. Other failures, a 502
// among them, end it at the first try, because the call does not go through retry_transient.
StepResult<void> run_call(StepRunner& runner, const InterruptReceiver& interrupt,
                          const CallAction& action) {
  const Clock::time_point start = Clock::now();
  const json::Value* body = action.call.body ? &*action.call.body : nullptr;
  for (;;) {
    std::string apply = apply_header_value(*runner.started);
    auto answer = or_interrupted(
        call_api(*runner.client, action.call.method, action.call.path, body, apply, interrupt),
        interrupt);
    if (answer) return {};
    const AppError* error = std::get_if<AppError>(&answer.error());
    // A null `error` means the interrupt. The window is checked before the pause, so with 600
    // seconds a conflict seen at 599 still gets one more try, made after the window has closed.
    if (error == nullptr || !action.retry_on_conflict || !is_conflict(*error) ||
        Clock::now() - start >= runner.conflict_wait)
      return std::unexpected(std::move(answer.error()));
    TRY(sleep_then_renew(runner, interrupt));
  }
}

StepResult<void> run_action(StepRunner& runner, const InterruptReceiver& interrupt,
                            const Action& action) {
  if (const auto* call = std::get_if<CallAction>(&action))
    return run_call(runner, interrupt, *call);
  if (const auto* build = std::get_if<AwaitBuild>(&action)) {
    std::string base = "/v1/nixconfs/" + encode_path_segment(build->nixconf);
    return await_revision(runner, interrupt, base, "revisions",
                          fmt::format("{}/revisions/{}/logs", base, build->revision),
                          build->revision);
  }
  // std::get throws for any other alternative, so a new action type needs its own branch above
  // this line.
  const auto& deployment = std::get<AwaitDeployment>(action);
  std::string base = "/v1/functions/" + encode_path_segment(deployment.function);
  return await_revision(runner, interrupt, base, "deployments",
                        fmt::format("{}/deployments/{}/logs", base, deployment.deployment),
                        deployment.deployment);
}

StepResult<void> run_step(StepRunner& runner, const InterruptReceiver& interrupt,
                          const Step& step) {
  // The renewal comes before the action, so a lease that cannot be renewed stops the step before
  // its call is sent, and the error carries this step's name.
  StepResult<void> result = renew_lease_if_due(runner, interrupt);
  if (result) result = run_action(runner, interrupt, step.action);
  if (result) return {};
  // Resource and summary are escaped here, but the error text goes in as it is: it may hold a log
  // tail, already escaped, whose line feeds must stay. An interrupt passes through without a
  // prefix.
  if (const AppError* error = std::get_if<AppError>(&result.error()))
    return std::unexpected(
        AppError::message(fmt::format("{}: {}: {}", escape_controls(step.resource),
                                      escape_controls(step.summary), error->text())));
  return result;
}

// The log is an extra: if it cannot be read, the build's reason is still returned. Only an
// interrupt during that read is reported, through `interrupted`, and the caller then drops the
// text.
std::string build_failure_text(StepRunner& runner, const InterruptReceiver& interrupt,
                               const std::string& base, const std::string& logs,
                               std::uint64_t number, const std::string& reason, bool& interrupted) {
  std::string text = fmt::format("{}: build {} failed: {}", base, number, escape_controls(reason));
  auto log = get(runner, interrupt, logs);
  if (!log) {
    interrupted = std::holds_alternative<Interrupted>(log.error());
    return text;
  }
  if (auto tail = build_log_tail(*log)) text += "\nThe end of its build log:\n" + *tail;
  return text;
}

}  // namespace

bool is_transient(const AppError& error) {
  if (error.kind() == AppError::Kind::Request) return true;
  const auto* api = error.api_failure();
  return api != nullptr && (api->status == 502 || api->status == 503 || api->status == 504);
}

StepResult<void> renew_lease_if_due(StepRunner& runner, const InterruptReceiver& interrupt) {
  if (Clock::now() - runner.last_renewal < runner.renew_every) return {};
  auto renewed = retry_transient<void>(runner, interrupt, [&]() -> StepResult<void> {
    return or_interrupted(renew_apply(*runner.client, *runner.started, interrupt), interrupt);
  });
  TRY(renewed);
  // Set only after a success, so a failed renewal stays due. The next interval counts from the
  // answer: one answered at 65 seconds is due again at 125, not at 120.
  runner.last_renewal = Clock::now();
  return {};
}

StepResult<void> sleep_then_renew(StepRunner& runner, const InterruptReceiver& interrupt) {
  if (!runner.loop->pause(runner.poll_interval, interrupt)) return std::unexpected(Interrupted{});
  return renew_lease_if_due(runner, interrupt);
}

StepResult<void> await_revision(StepRunner& runner, const InterruptReceiver& interrupt,
                                const std::string& base, const std::string& key,
                                const std::string& logs, std::uint64_t number) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    auto answer = get(runner, interrupt, base);
    TRY(answer);
    RevisionPoll poll = read_revision_poll(*answer, key, number);
    if (poll.state == RevisionState::Ready) return {};
    if (poll.state == RevisionState::Failed) {
      bool interrupted = false;
      std::string text =
          build_failure_text(runner, interrupt, base, logs, number, poll.reason, interrupted);
      if (interrupted) return std::unexpected(Interrupted{});
      return std::unexpected(AppError::message(std::move(text)));
    }
    // Checked after the answer is read, so a revision found ready by a late poll still succeeds.
    // An entry that never appears is Pending too and ends here.
    if (Clock::now() - start > runner.build_wait)
      return std::unexpected(
          AppError::message(fmt::format("{}: build {} is still not done", base, number)));
    TRY(sleep_then_renew(runner, interrupt));
  }
}

StepResult<void> run_steps(StepRunner& runner, const InterruptReceiver& interrupt,
                           std::size_t& current_step, const ProgressPrinter& printer) {
  const std::vector<Step>& steps = runner.started->plan.steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Looked at before the line is printed, so no progress line appears for a step that will not
    // start.
    if (interrupt.sent()) return std::unexpected(Interrupted{});
    current_step = i;
    printer.print_step(i, steps[i]);
    TRY(run_step(runner, interrupt, steps[i]));
  }
  // Set before the check below, so an interrupt from here on is told apart from one during the
  // last step.
  current_step = steps.size();
  if (interrupt.sent()) return std::unexpected(Interrupted{});
  // The finish request is sent once; a transient failure of it is returned, not retried.
  return or_interrupted(finish_apply(*runner.client, *runner.started, interrupt), interrupt);
}

void StdoutProgressPrinter::print_step(std::size_t index, const Step& step) const {
  // A progress line that cannot be written changes nothing about the apply.
  (void)print_out(fmt::format("[{}/{}] {}\n", index + 1, step_count_, render_step_line(step)));
}

}  // namespace tarnhold
