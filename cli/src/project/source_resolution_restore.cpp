/*
 * Puts local path texts back into a pulled manifest where the local directory still has the pulled
 * digest. restore_source_paths pairs records by section and name and hands each pair to
 * restore_source_path, which finds the directory's cache key, digests the tree on a miss and
 * compares. One SourceCache serves the whole run, and the first digest error ends it without
 * returning a manifest.
 */
#include <sys/stat.h>

#include <utility>

#include "project/pack_source.hpp"
#include "project/source_resolution.hpp"
#include "project/source_resolution_paths.hpp"

namespace tarnhold {
namespace {

template <class Record>
const Record* find_record(const Section<Record>& section, const std::string& name) {
  // Looks in one section only, so a function never lends its path to a nixconf of the same name.
  auto found = section.find(name);
  return found == section.end() ? nullptr : &found->second;
}

bool is_directory_following_links(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The key under which the directory's digest is cached, or an empty path when
// the spelling names no directory (then it keeps the pulled digest).
const std::filesystem::path& directory_key(SourceCache& cache,
                                           const std::filesystem::path& joined) {
  // The lookup uses the spelling as written: "src" and "./src/" get an entry each, but both hold
  // the same canonical path and so share one digest.
  auto spelled = cache.canonical.find(joined.native());
  if (spelled != cache.canonical.end()) return spelled->second;
  std::filesystem::path key;
  if (is_directory_following_links(joined)) {
    // A directory that cannot be made canonical is still digested, under its
    // own spelling.
    auto canonical = canonical_source_path(joined);
    // The fallback is only tidied as text, with no links followed, so here two spellings through
    // different links would be digested separately.
    key = canonical ? std::move(*canonical) : joined.lexically_normal();
  }
  return cache.canonical.emplace(joined.native(), std::move(key)).first->second;
}

}  // namespace

std::expected<Manifest, AppError> restore_source_paths(Manifest pulled,
                                                       const LoadedManifest* local) {
  // With no local manifest there are no path texts to offer, so the pulled one goes back
  // unchanged.
  if (local == nullptr) return pulled;
  SourceCache cache;
  for (auto& [name, nixconf] : pulled.nixconfs) {
    const NixConf* own = find_record(local->manifest.nixconfs, name);
    auto restored =
        restore_source_path(local->path, cache, own ? &own->source : nullptr, nixconf.source);
    if (!restored) return std::unexpected(std::move(restored.error()));
  }
  for (auto& [name, function] : pulled.functions) {
    const Function* own = find_record(local->manifest.functions, name);
    auto restored = restore_source_path(local->path, cache, own ? &own->handler.source : nullptr,
                                        function.handler.source);
    if (!restored) return std::unexpected(std::move(restored.error()));
  }
  return pulled;
}

std::expected<void, AppError> restore_source_path(const std::filesystem::path& local_path,
                                                  SourceCache& cache,
                                                  const std::string* local_source,
                                                  std::string& pulled_source) {
  // A local text that is itself a digest holds no path to put back.
  if (local_source == nullptr || is_source_digest(*local_source)) return {};
  const std::filesystem::path joined = joined_source_path(local_path, *local_source);
  const std::filesystem::path& key = directory_key(cache, joined);
  if (key.empty()) return {};

  auto cached = cache.digests.find(key);
  if (cached == cache.digests.end()) {
    // Digested as the local manifest spells it, so that errors name that path.
    auto digest = source_content_digest(joined);
    if (!digest) return std::unexpected(AppError::source(std::move(digest.error())));
    cached = cache.digests.emplace(key, std::move(*digest)).first;
  }
  // The text changes only on an exact match. If "src" now digests to something else, the pulled
  // digest stays and no error is raised.
  if (cached->second == pulled_source) pulled_source = *local_source;
  return {};
}

}  // namespace tarnhold
