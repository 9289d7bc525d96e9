#include <fmt/format.h>

#include "client/platform_requests.hpp"
#include "common/debug_quote.hpp"
#include "common/io.hpp"
#include "main/command_errors.hpp"
#include "main/commands.hpp"
#include "main/export_notes.hpp"
#include "main/file_writer.hpp"
#include "project/manifest_yaml_write.hpp"

namespace tarnhold {

std::expected<void, AppError> run_export(ApiClient& client, const ExportOptions& options) {
  auto exported = get_export(client);
  if (!exported) return std::unexpected(std::move(exported.error()));
  print_export_notes(*exported);
  for (const auto& [key, value] : exported->omitted)
    (void)print_err(fmt::format("left out {}: {}\n", escape_controls(key), escape_controls(value)));
  std::string text = write_manifest_yaml(exported->manifest);
  if (!options.out) {
    (void)print_out(text);
    return {};
  }
  if (auto written = write_file(*options.out, text); !written)
    return std::unexpected(io_error_context(*options.out, written.error()));
  return {};
}

}  // namespace tarnhold
