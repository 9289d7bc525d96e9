#pragma once

#include <expected>

#include "client/app_error.hpp"
#include "main/args.hpp"
#include "runtime/event_loop.hpp"

namespace tarnhold {

// The command body: runs the chosen command to its end.
std::expected<void, AppError> run_command(Args args, EventLoop& loop);

}  // namespace tarnhold
