/*
 * Uploads the sources the manifest still lacks, requests a plan with the body that step returned,
 * prints it and, if an output path was given, saves manifest and plan together there.
 */
#include <fmt/format.h>

#include "client/platform_requests.hpp"
#include "common/expected.hpp"
#include "common/io.hpp"
#include "main/commands.hpp"
#include "main/file_writer.hpp"
#include "main/saved_plan.hpp"
#include "main/upload_sources.hpp"
#include "plan/plan_text.hpp"

namespace tarnhold {

std::expected<void, AppError> run_plan(ApiClient& client, const PlanOptions& options) {
  TRY_ASSIGN(UploadedManifest uploaded, upload_missing_sources(client, options.file));
  TRY_ASSIGN(Plan plan, request_plan(client, uploaded.body));
  (void)print_out(render_plan(plan));
  if (!options.out) return {};
  // Moves the manifest and plan away, so rendering has to come first.
  std::string text = saved_plan_json(Saved{std::move(uploaded.manifest), std::move(plan)});
  if (auto written = write_file(*options.out, text); !written)
    return std::unexpected(file_error_context(*options.out, written.error().text()));
  (void)print_err(fmt::format("saved the plan to {}\n", path_text(*options.out)));
  return {};
}

}  // namespace tarnhold
