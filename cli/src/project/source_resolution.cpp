#include "project/source_resolution.hpp"

#include <utility>

#include "project/pack_source.hpp"
#include "project/source_resolution_paths.hpp"

namespace tarnhold {

std::expected<PreparedSources, AppError> prepare_sources(LoadedManifest loaded) {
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
  if (is_source_digest(source)) return {};
  const std::filesystem::path joined = joined_source_path(manifest_path, source);
  auto spelled = cache.canonical.find(joined.native());
  if (spelled == cache.canonical.end()) {
    auto canonical = canonical_source_path(joined);
    if (!canonical) return std::unexpected(std::move(canonical.error()));
    spelled = cache.canonical.emplace(joined.native(), std::move(*canonical)).first;
  }
  const std::filesystem::path& canonical = spelled->second;

  auto cached = cache.digests.find(canonical);
  if (cached != cache.digests.end()) {
    source = cached->second;
    return {};
  }
  auto packed = pack_source(canonical);
  if (!packed) return std::unexpected(AppError::source(std::move(packed.error())));

  source = packed->content_digest;
  cache.digests.emplace(canonical, packed->content_digest);
  archives.push_back(SourceArchive{kind, std::string(name), std::move(packed->archive),
                                   std::move(packed->archive_digest),
                                   std::move(packed->content_digest)});
  return {};
}

}  // namespace tarnhold
