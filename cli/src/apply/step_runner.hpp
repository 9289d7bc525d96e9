#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "client/api_client.hpp"
#include "client/api_records.hpp"
#include "client/app_error.hpp"
#include "plan/plan.hpp"
#include "runtime/event_loop.hpp"
#include "runtime/interrupt.hpp"

namespace tarnhold {

// Called before each step of an apply.
class ProgressPrinter {
 public:
  virtual ~ProgressPrinter() = default;
  virtual void print_step(std::size_t index, const Step& step) const = 0;
};

// "[{i+1}/{n}] {step line}" on standard output.
class StdoutProgressPrinter final : public ProgressPrinter {
 public:
  explicit StdoutProgressPrinter(const std::size_t& step_count) : step_count_(step_count) {}
  void print_step(std::size_t index, const Step& step) const override;

 private:
  const std::size_t& step_count_;
};

using Clock = std::chrono::steady_clock;

// Why a runner operation stopped: an error, or the interrupt, which wins over
// whatever a request abandoned by it reported.
using StepStop = std::variant<AppError, Interrupted>;

template <class T>
using StepResult = std::expected<T, StepStop>;

// Carries out the locked plan's steps. The durations are fields so tests can
// run the windows in milliseconds; the apply driver sets the real values.
struct StepRunner {
  ApiClientHandle client;
  std::shared_ptr<const Started> started;
  Clock::duration poll_interval = std::chrono::seconds(2);
  Clock::duration renew_every = std::chrono::seconds(60);
  Clock::duration conflict_wait = std::chrono::seconds(600);
  Clock::duration build_wait = std::chrono::seconds(10800);
  Clock::duration retry_window = std::chrono::seconds(120);
  Clock::time_point last_renewal = Clock::now();
  // Pauses run on the command's event loop.
  EventLoop* loop = nullptr;
};

// Runs every step of the runner's plan in order, then the finish request.
// `current_step` names the step being run, and the step count once finishing.
StepResult<void> run_steps(StepRunner& runner, const InterruptReceiver& interrupt,
                           std::size_t& current_step, const ProgressPrinter& printer);

StepResult<void> renew_lease_if_due(StepRunner& runner, const InterruptReceiver& interrupt);
StepResult<void> sleep_then_renew(StepRunner& runner, const InterruptReceiver& interrupt);
StepResult<void> await_revision(StepRunner& runner, const InterruptReceiver& interrupt,
                                const std::string& base, const std::string& key,
                                const std::string& logs, std::uint64_t number);

// A Request error, or an Api error with status 502, 503 or 504.
bool is_transient(const AppError& error);

// Repeats `operation` after a plain pause while it fails transiently and the
// retry window, counted from the first attempt, has not closed. The elapsed
// time is read right after a failure, so the attempt after a pause is always made.
template <class T>
StepResult<T> retry_transient(StepRunner& runner, const InterruptReceiver& interrupt,
                              const std::function<StepResult<T>()>& operation) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    StepResult<T> result = operation();
    if (result) return result;
    const AppError* error = std::get_if<AppError>(&result.error());
    if (error == nullptr || !is_transient(*error) || Clock::now() - start >= runner.retry_window)
      return result;
    if (!runner.loop->pause(runner.poll_interval, interrupt)) return std::unexpected(Interrupted{});
  }
}

}  // namespace tarnhold
