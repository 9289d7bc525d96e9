/*
 * Fetches the project's export and writes its manifest as YAML to the chosen file or to standard
 * output. Notes and left-out entries go to standard error, so redirected output holds the manifest
 * alone.
 */
#include <fmt/format.h>

#include "client/platform_requests.hpp"
#include "common/debug_quote.hpp"
#include "common/expected.hpp"
#include "common/io.hpp"
#include "main/commands.hpp"
#include "main/file_writer.hpp"
#include "project/manifest_yaml_write.hpp"

namespace tarnhold {

void print_export_notes(const Export& exported) {
  for (const auto& note : exported.notes)
    (void)print_err(fmt::format("note: {}\n", escape_controls(note)));
}

std::expected<void, AppError> run_export(ApiClient& client, const ExportOptions& options) {
  TRY_ASSIGN(const Export exported, get_export(client));
  print_export_notes(exported);
  for (const auto& [key, value] : exported.omitted)
    (void)print_err(fmt::format("left out {}: {}\n", escape_controls(key), escape_controls(value)));
  std::string text = write_manifest_yaml(exported.manifest);
  if (!options.out) {
    (void)print_out(text);
    return {};
  }
  // An existing regular file is replaced by a rename, so a failed write leaves its old content.
  if (auto written = write_file(*options.out, text); !written)
    return std::unexpected(file_error_context(*options.out, written.error().text()));
  return {};
}

}  // namespace tarnhold
