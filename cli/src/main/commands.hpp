#pragma once

#include <fmt/format.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "client/api_client.hpp"
#include "client/api_records.hpp"
#include "client/app_error.hpp"
#include "common/path_text.hpp"
#include "main/parse_arguments.hpp"
#include "runtime/event_loop.hpp"

namespace tarnhold {

std::expected<void, AppError> run_plan(ApiClient& client, const PlanOptions& options);
std::expected<void, AppError> run_export(ApiClient& client, const ExportOptions& options);
std::expected<void, AppError> run_pull(ApiClient& client, const PullOptions& options);
std::expected<void, AppError> run_unlock(ApiClient& client, const UnlockOptions& options);
std::expected<void, AppError> run_apply(const ApiClientHandle& client, EventLoop& loop,
                                        const ApplyOptions& options);

// The export's remarks, "note: {}" each, on standard error, with their
// controls escaped like every text of the platform's. Export and pull show
// them.
void print_export_notes(const Export& exported);

// Whether an answer to the unlock prompt confirms: "yes", "y" or "Y" once
// Unicode white space is trimmed from both ends.
bool answer_confirms(std::string_view line);

// An error met on a file named on the command line: an I/O error, or a
// reading error in the saved plan.
inline AppError file_error_context(const std::filesystem::path& path, std::string_view error_text) {
  return AppError::context(fmt::format("{}: {}", path_text(path), error_text));
}

}  // namespace tarnhold
