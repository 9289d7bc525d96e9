#pragma once

#include "apply/step_runner.hpp"
#include "client/app_error.hpp"

namespace tarnhold {

// Releases the project after a failed or interrupted apply, retrying
// transient failures, and gives the error with the release's outcome below it.
AppError release_after_failure(StepRunner& runner, AppError error);

}  // namespace tarnhold
