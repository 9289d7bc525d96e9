/*
 * Carries out `tarnhold apply`, from the checks on the command line to the release of the project.
 * run_apply takes the manifest from a saved plan or from freshly uploaded sources, and checks a
 * first plan against the allowances before it locks anything. start_apply then gives the plan that
 * is really carried out, and run_locked_steps runs it. Once the steps have begun, a failure or an
 * interrupt goes through release_after_failure, so the error shown also says whether the project
 * is still locked.
 */
#include <fmt/format.h>

#include "apply/step_runner.hpp"
#include "client/platform_requests.hpp"
#include "common/debug_quote.hpp"
#include "common/expected.hpp"
#include "common/io.hpp"
#include "main/commands.hpp"
#include "main/interrupt_watcher.hpp"
#include "main/saved_plan.hpp"
#include "main/upload_sources.hpp"
#include "plan/allowance.hpp"
#include "plan/plan.hpp"

namespace tarnhold {
namespace {

constexpr char kLockedTail[] =
    "It ends when that apply does, when its lease runs out, or when `tarnhold unlock` releases it.";

// Parses the texts only to refuse a bad one: the results are dropped and the first error is
// returned. run_apply calls it first, so a mistyped allowance costs no upload and no request.
std::expected<void, AppError> check_allow_texts(const std::vector<std::string>& texts) {
  for (const auto& text : texts)
    if (auto parsed = parse_allowance(text); !parsed)
      return std::unexpected(AppError::message(std::move(parsed.error())));
  return {};
}

// A failure to read the file and a failure to parse it both come back with the path in front.
std::expected<Saved, AppError> read_saved_plan_file(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected(file_error_context(path, text.error().text()));
  auto saved = read_saved_plan(*text);
  if (!saved) return std::unexpected(file_error_context(path, saved.error().text()));
  return std::move(*saved);
}

// The body of the manifest to apply; with --plan, `saved_plan` takes the
// plan it was saved with.
std::expected<ManifestBody, AppError> manifest_to_apply(ApiClient& client,
                                                        const ApplyOptions& options,
                                                        std::optional<Plan>& saved_plan) {
  // With a saved plan, options.file is not used and nothing is uploaded; the manifest stored
  // beside the plan is applied as it is.
  if (options.plan) {
    TRY_ASSIGN(Saved saved, read_saved_plan_file(*options.plan));
    saved_plan = std::move(saved.plan);
    return ManifestBody(saved.manifest);
  }
  TRY_ASSIGN(UploadedManifest uploaded, upload_missing_sources(client, options.file));
  return std::move(uploaded.body);
}

// A lock refused because another apply holds the project says who holds it.
AppError describe_lock_error(ApiClient& client, AppError error) {
  const auto* api = error.api_failure();
  if (api == nullptr || api->code != "project_locked") return error;
  std::string note;
  // Best effort: if the lookup fails, or the other apply has ended in the meantime, the note stays
  // empty and the refusal is followed directly by the tail.
  if (auto current = get_current_apply(client); current && current->has_value())
    note = (*current)->description + ".\n";
  return AppError::message(fmt::format("{}\n{}{}", error.text(), note, kLockedTail));
}

// The sizes are compared first, so the count handed to steps_equal fits both lists.
bool same_steps(const Plan& saved, const Plan& locked) {
  return saved.steps.size() == locked.steps.size() &&
         steps_equal(saved.steps, locked.steps, saved.steps.size());
}

// current_step counts from zero and equals the number of steps once they are all done. With 5
// steps, 2 reads "step 3/5" and 5 reads "interrupted while finishing".
AppError interrupted_error(const Plan& plan, std::size_t current_step) {
  if (current_step >= plan.steps.size()) return AppError::message("interrupted while finishing");
  const Step& step = plan.steps[current_step];
  return AppError::message(fmt::format("interrupted at step {}/{}, {}: {}", current_step + 1,
                                       plan.steps.size(), escape_controls(step.resource),
                                       escape_controls(step.summary)));
}

// Releases the project after a failed or interrupted apply, retrying
// transient failures, and gives the error with the release's outcome below it.
AppError release_after_failure(StepRunner& runner, AppError error) {
  // The first interrupt has been spent on stopping the steps; only a second
  // one, which ends the process, may cut the release short.
  InterruptReceiver never;
  auto released = retry_transient<bool>(runner, never, [&]() -> StepResult<bool> {
    auto result = release_apply(*runner.client, runner.started->id);
    TRY(result);
    return *result;
  });
  std::string note;
  if (released) {
    note =
        "The project is released; what was done is kept, and `tarnhold plan` shows what is left.";
  } else {
    // std::get relies on `never`: with a receiver that could fire, the error might hold
    // Interrupted and this would throw.
    note = fmt::format(
        "Releasing the project failed ({}): it stays locked until the apply's lease runs out, "
        "within five minutes, or `tarnhold unlock` releases it.",
        std::get<AppError>(released.error()).text());
  }
  return AppError::message(fmt::format("{}\n{}", error.text(), note));
}

std::expected<void, AppError> run_locked_steps(const ApiClientHandle& client, EventLoop& loop,
                                               std::shared_ptr<const Started> started,
                                               const InterruptReceiver& interrupt) {
  StepRunner runner;
  runner.client = client;
  runner.started = started;
  runner.last_renewal = Clock::now();
  runner.loop = &loop;
  const std::size_t step_count = started->plan.steps.size();
  StdoutProgressPrinter printer(step_count);
  // Declared outside run_steps so that, after an interrupt, interrupted_error can name the step
  // that was reached.
  std::size_t current_step = 0;
  auto outcome = run_steps(runner, interrupt, current_step, printer);
  if (outcome) {
    (void)print_out("Applied.\n");
    return {};
  }
  // The error is either Interrupted, which has no text of its own, or an AppError; both become one
  // AppError so that the release below is the same for either.
  AppError error = std::holds_alternative<Interrupted>(outcome.error())
                       ? interrupted_error(started->plan, current_step)
                       : std::get<AppError>(std::move(outcome.error()));
  return std::unexpected(release_after_failure(runner, std::move(error)));
}

}  // namespace

std::expected<void, AppError> run_apply(const ApiClientHandle& client, EventLoop& loop,
                                        const ApplyOptions& options) {
  if (auto checked = check_allow_texts(options.allow); !checked) return checked;
  std::optional<Plan> saved_plan;
  TRY_ASSIGN(const ManifestBody manifest, manifest_to_apply(*client, options, saved_plan));
  Allowances allowances = collect_allowances(options.allow);
  // This plan is made before the project is locked, so a step that is not allowed ends the command
  // with nothing to release.
  TRY_ASSIGN(const Plan plan, request_plan(*client, manifest));
  if (auto allowed = check_allowances(plan.steps, allowances); !allowed)
    return std::unexpected(AppError::message(std::move(allowed.error())));

  // Started before the lock is taken, so that an interrupt arriving while the project is held can
  // reach run_locked_steps and lead to a release.
  InterruptReceiver interrupt = start_interrupt_watcher();
  auto started = start_apply(*client, manifest, options.allow);
  if (!started) return std::unexpected(describe_lock_error(*client, std::move(started.error())));
  auto locked = std::make_shared<const Started>(std::move(*started));

  // The comparison uses the plan from start_apply, not the earlier one, since the project could
  // still change between the two. The release's own result is dropped: the mismatch is the error
  // to report.
  if (saved_plan && !same_steps(*saved_plan, locked->plan)) {
    (void)release_apply(*client, locked->id);
    return std::unexpected(
        AppError::message("the project changed since the plan was saved; plan again"));
  }
  // Even with no steps the apply has been started, so it has to be finished before success is
  // reported.
  if (locked->plan.steps.empty()) {
    if (auto finished = finish_apply(*client, *locked); !finished) return finished;
    (void)print_out("Nothing to change.\n");
    return {};
  }
  return run_locked_steps(client, loop, std::move(locked), interrupt);
}

}  // namespace tarnhold
