/*
 * Undoes the digest rewrite on a pulled manifest: where a local namesake writes a directory that
 * still packs to the pulled digest, the local text goes back in. The outer function walks nixconfs
 * and then functions, and hands each source to the inner one, which edits it in place or leaves it
 * alone.
 */
#include <system_error>
#include <utility>

#include "project/pack_source.hpp"
#include "project/source_resolution.hpp"
#include "project/source_resolution_paths.hpp"

namespace tarnhold {
namespace {

template <class Record>
const Record* find_record(const Section<Record>& section, const std::string& name) {
  auto found = section.find(name);
  return found == section.end() ? nullptr : &found->second;
}

}  // namespace

std::expected<Manifest, AppError> restore_source_paths(Manifest pulled,
                                                       const LoadedManifest* local) {
  if (local == nullptr) return pulled;
  for (auto& [name, nixconf] : pulled.nixconfs) {
    const NixConf* own = find_record(local->manifest.nixconfs, name);
    // A null own source means no local namesake, which leaves the pulled digest as it is.
    auto restored = restore_source_path(local->path, own ? &own->source : nullptr, nixconf.source);
    if (!restored) return std::unexpected(std::move(restored.error()));
  }
  for (auto& [name, function] : pulled.functions) {
    const Function* own = find_record(local->manifest.functions, name);
    auto restored = restore_source_path(local->path, own ? &own->handler.source : nullptr,
                                        function.handler.source);
    if (!restored) return std::unexpected(std::move(restored.error()));
  }
  return pulled;
}

std::expected<void, AppError> restore_source_path(const std::filesystem::path& local_path,
                                                  const std::string* local_source,
                                                  std::string& pulled_source) {
  if (local_source == nullptr || is_source_digest(*local_source)) return {};
  // Not made canonical: the path is packed as the local manifest spells it.
  const std::filesystem::path directory = joined_source_path(local_path, *local_source);
  // The error code overload does not throw, so a missing or unreadable path simply counts as no
  // directory.
  std::error_code unreadable;
  if (!std::filesystem::is_directory(directory, unreadable)) return {};

  auto packed = pack_source(directory);
  if (!packed) return std::unexpected(AppError::source(std::move(packed.error())));
  // Equal digests mean equal contents. After a local edit they differ, and the pulled digest has
  // to stay.
  if (packed->content_digest == pulled_source) pulled_source = *local_source;
  return {};
}

}  // namespace tarnhold
