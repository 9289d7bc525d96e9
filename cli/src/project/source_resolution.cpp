/*
 * Replaces the local sources in a manifest by content digests and collects the archives to upload.
 * prepare_sources passes each source text to resolve_source, which rewrites it in place. Both
 * loops share one cache, so a directory used by a nixconf and a function gives one archive, under
 * the nixconf's name. The first error drops everything packed so far.
 */
#include "project/source_resolution.hpp"

#include <utility>

#include "project/pack_source.hpp"
#include "project/source_resolution_paths.hpp"

namespace tarnhold {

std::expected<PreparedSources, AppError> prepare_sources(LoadedManifest loaded) {
  // Only the manifest is moved out; loaded.path is still needed below.
  PreparedSources prepared{std::move(loaded.manifest), {}};
  SourceCache cache;
  for (auto& [name, nixconf] : prepared.manifest.nixconfs) {
    auto resolved = resolve_source(loaded.path, cache, prepared.archives, nixconf.source,
                                   SourceKind::Nixconf, name);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
  }
  for (auto& [name, function] : prepared.manifest.functions) {
    auto resolved = resolve_source(loaded.path, cache, prepared.archives, function.handler.source,
                                   SourceKind::Function, name);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
  }
  return prepared;
}

std::expected<void, AppError> resolve_source(const std::filesystem::path& manifest_path,
                                             SourceCache& cache,
                                             std::vector<SourceArchive>& archives,
                                             std::string& source, SourceKind kind,
                                             std::string_view name) {
  // A directory whose name looks like a digest is reached only with a prefix such as `./`.
  if (is_source_digest(source)) return {};
  auto canonical = canonical_source_path(joined_source_path(manifest_path, source));
  if (!canonical) return std::unexpected(std::move(canonical.error()));

  auto cached = cache.find(*canonical);
  if (cached != cache.end()) {
    source = cached->second;
    return {};
  }
  auto packed = pack_source(*canonical);
  if (!packed) return std::unexpected(AppError::source(std::move(packed.error())));

  // The digest is copied here and into the cache before the last use moves it into the archive
  // entry.
  source = packed->content_digest;
  cache.emplace(std::move(*canonical), packed->content_digest);
  archives.push_back(SourceArchive{kind, std::string(name), std::move(packed->archive),
                                   std::move(packed->archive_digest),
                                   std::move(packed->content_digest)});
  return {};
}

}  // namespace tarnhold
