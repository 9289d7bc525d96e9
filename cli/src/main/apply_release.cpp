#include "main/apply_release.hpp"

#include <fmt/format.h>

#include "client/platform_requests.hpp"

namespace tarnhold {

AppError release_after_failure(StepRunner& runner, AppError error) {
  // The first interrupt has been spent on stopping the steps; only a second
  // one, which ends the process, may cut the release short.
  InterruptReceiver never;
  auto released = retry_transient<bool>(runner, never, [&]() -> StepResult<bool> {
    auto result = release_apply(*runner.client, runner.started->id);
    if (!result) return std::unexpected(std::move(result.error()));
    return *result;
  });
  std::string note;
  if (released) {
    note =
        "The project is released; what was done is kept, and `tarnhold plan` shows what is left.";
  } else {
    note = fmt::format(
        "Releasing the project failed ({}): it stays locked until the apply's lease runs out, "
        "within five minutes, or `tarnhold unlock` releases it.",
        std::get<AppError>(released.error()).text());
  }
  return AppError::message(fmt::format("{}\n{}", error.text(), note));
}

}  // namespace tarnhold
