/*
 * Compares the exported project with the local manifest file and prints the difference, writing
 * the file when asked to. Both sides are compared as text, so the export is first given its source
 * paths with the local manifest's help and then rendered as YAML.
 */
#include <sys/stat.h>

#include <fmt/format.h>

#include "client/platform_requests.hpp"
#include "common/expected.hpp"
#include "common/io.hpp"
#include "main/commands.hpp"
#include "main/file_writer.hpp"
#include "main/pull_diff.hpp"
#include "project/manifest_yaml_read.hpp"
#include "project/manifest_yaml_write.hpp"
#include "project/source_resolution.hpp"

namespace tarnhold {
namespace {

// Any failure of the query counts as absence; an existing file that does not
// load is an error, never taken for an absent one.
bool file_exists(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::expected<std::optional<LoadedManifest>, AppError> load_local(
    const std::filesystem::path& path) {
  // An absent file is a normal result here, an empty optional; a file that fails to load is an
  // error and ends the pull before a diff is printed.
  if (!file_exists(path)) return std::nullopt;
  TRY_ASSIGN(Manifest manifest, load_manifest(path));
  return LoadedManifest{path, std::move(manifest)};
}

}  // namespace

std::expected<void, AppError> run_pull(ApiClient& client, const PullOptions& options) {
  TRY_ASSIGN(Export exported, get_export(client));
  print_export_notes(exported);
  auto local = load_local(options.file);
  TRY(local);
  TRY_ASSIGN(
      const Manifest restored,
      restore_source_paths(std::move(exported.manifest), local->has_value() ? &**local : nullptr));
  // Stays empty without a local file, so the whole manifest then shows as added lines.
  std::string old_text;
  if (local->has_value()) {
    auto text = read_text_file(options.file);
    if (!text) return std::unexpected(file_error_context(options.file, text.error().text()));
    old_text = std::move(*text);
  }
  std::string new_text = write_manifest_yaml(restored);
  std::string name = path_text(options.file);
  if (old_text == new_text) {
    (void)print_out(fmt::format("{} already says what the project is.\n", name));
    return {};
  }
  (void)print_out(render_pull_diff(name, old_text, new_text));
  // Without the write option the pull ends here, after showing the diff.
  if (!options.write) return {};
  if (auto written = write_file(options.file, new_text); !written)
    return std::unexpected(file_error_context(options.file, written.error().text()));
  (void)print_err(fmt::format("wrote {}\n", name));
  return {};
}

}  // namespace tarnhold
