/*
 * Declares one function for each alternative of `Command`, giving nothing on success or the error
 * for the caller to report. Only run_apply takes a client handle and the event loop instead of a
 * plain client reference.
 */
#pragma once

#include <expected>

#include "client/api_client.hpp"
#include "client/app_error.hpp"
#include "main/args.hpp"
#include "runtime/event_loop.hpp"

namespace tarnhold {

std::expected<void, AppError> run_plan(ApiClient& client, const PlanOptions& options);
std::expected<void, AppError> run_export(ApiClient& client, const ExportOptions& options);
std::expected<void, AppError> run_pull(ApiClient& client, const PullOptions& options);
std::expected<void, AppError> run_unlock(ApiClient& client, const UnlockOptions& options);
std::expected<void, AppError> run_apply(const ApiClientHandle& client, EventLoop& loop,
                                        const ApplyOptions& options);

}  // namespace tarnhold
