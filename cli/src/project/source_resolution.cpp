/*
 * Turns the source texts of a manifest into content digests for upload, and turns digests in a
 * pulled manifest back into local path texts. Both directions visit nixconfs before functions and
 * use one SourceCache per run, which leads from a joined spelling to a canonical directory and
 * from there to a digest. The upload direction packs a directory on a cache miss and collects its
 * archive; the pull direction only digests and compares. Texts that already are digests pass
 * through the upload direction unchanged.
 */
#include "project/source_resolution.hpp"

#include <errno.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "common/expected.hpp"
#include "common/io.hpp"
#include "common/path_text.hpp"
#include "project/pack_source.hpp"

namespace tarnhold {
namespace {

constexpr std::size_t kDigestLength = 64;

// realpath allocates its result with malloc when given no buffer, so unique_ptr must release it
// with free, not delete.
struct FreeResolved {
  void operator()(char* resolved) const { ::free(resolved); }
};

// The manifest's folder: empty for a bare file name, "." when the path has
// nothing but a root (or nothing at all) to take a folder from.
std::filesystem::path manifest_directory(const std::filesystem::path& manifest_path) {
  // Without this test "/" would be its own parent and "src" would join to "/src" instead of
  // "./src". "/tarnhold.yaml" has a relative part, so it takes the second return and gives "/".
  if (!manifest_path.has_relative_path()) return ".";
  return manifest_path.parent_path();
}

template <class Record>
const Record* find_record(const Section<Record>& section, const std::string& name) {
  // The result points into the section itself, so it is valid only while that record stays in
  // place.
  auto found = section.find(name);
  return found == section.end() ? nullptr : &found->second;
}

bool is_directory_following_links(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links, so a link to a directory counts. Every failure, a missing path or a denied
  // one alike, reads as "no directory" and is not reported.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The key under which the directory's digest is cached, or an empty path when
// the spelling names no directory (then it keeps the pulled digest).
const std::filesystem::path& directory_key(SourceCache& cache,
                                           const std::filesystem::path& joined) {
  auto spelled = cache.canonical.find(joined.native());
  if (spelled != cache.canonical.end()) return spelled->second;
  std::filesystem::path key;
  if (is_directory_following_links(joined)) {
    // A directory that cannot be made canonical is still digested, under its
    // own spelling.
    auto canonical = canonical_source_path(joined);
    key = canonical ? std::move(*canonical) : joined.lexically_normal();
  }
  // An empty key is stored too, so a spelling without a directory is not looked up on disk again.
  // The returned reference survives later insertions, because unordered_map does not move its
  // elements when it grows.
  return cache.canonical.emplace(joined.native(), std::move(key)).first->second;
}

}  // namespace

bool is_source_digest(std::string_view text) {
  // The length test must stand beside all_of, which is true for an empty range and would accept
  // "".
  return text.size() == kDigestLength && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::filesystem::path joined_source_path(const std::filesystem::path& manifest_path,
                                         std::string_view source) {
  return manifest_directory(manifest_path) / std::filesystem::path(source);
}

std::expected<std::filesystem::path, AppError> canonical_source_path(
    const std::filesystem::path& path) {
  std::unique_ptr<char, FreeResolved> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) {
    // errno is read before any formatting, since later library calls may overwrite it.
    const IoError error = IoError::from_errno(errno);
    return std::unexpected(AppError::context(fmt::format("{}: {}", path_text(path), error.text())));
  }
  return std::filesystem::path(resolved.get());
}

std::expected<PreparedSources, AppError> prepare_sources(LoadedManifest loaded) {
  PreparedSources prepared{std::move(loaded.manifest), {}};
  SourceCache cache;
  // Only the manifest was moved out of loaded, so loaded.path is still valid in both loops.
  for (auto& [name, nixconf] : prepared.manifest.nixconfs) {
    TRY(resolve_source(loaded.path, cache, prepared.archives, nixconf.source, SourceKind::Nixconf,
                       name));
  }
  for (auto& [name, function] : prepared.manifest.functions) {
    TRY(resolve_source(loaded.path, cache, prepared.archives, function.handler.source,
                       SourceKind::Function, name));
  }
  return prepared;
}

// The text is overwritten only once a digest is known; a failure leaves it as it was. The archive
// carries the kind and name of the first resource that led to the directory.
std::expected<void, AppError> resolve_source(const std::filesystem::path& manifest_path,
                                             SourceCache& cache,
                                             std::vector<SourceArchive>& archives,
                                             std::string& source, SourceKind kind,
                                             std::string_view name) {
  if (is_source_digest(source)) return {};
  const std::filesystem::path joined = joined_source_path(manifest_path, source);
  auto spelled = cache.canonical.find(joined.native());
  if (spelled == cache.canonical.end()) {
    // Here a path that does not resolve is an error and is not cached, whereas directory_key
    // records it as an empty path.
    TRY_ASSIGN(auto canonical, canonical_source_path(joined));
    spelled = cache.canonical.emplace(joined.native(), std::move(canonical)).first;
  }
  const std::filesystem::path& canonical = spelled->second;

  auto cached = cache.digests.find(canonical);
  // If one nixconf says "src" and the next "./src/", both reach the same canonical key: the first
  // packs and adds an archive, the second takes the digest here and adds none.
  if (cached != cache.digests.end()) {
    source = cached->second;
    return {};
  }
  auto packed = pack_source(canonical);
  if (!packed) return std::unexpected(AppError::source(std::move(packed.error())));

  // The digest is copied into the text and the cache before the push_back below moves it out of
  // packed.
  source = packed->content_digest;
  cache.digests.emplace(canonical, packed->content_digest);
  archives.push_back(SourceArchive{kind, std::string(name), std::move(packed->archive),
                                   std::move(packed->archive_digest),
                                   std::move(packed->content_digest)});
  return {};
}

std::expected<Manifest, AppError> restore_source_paths(Manifest pulled,
                                                       const LoadedManifest* local) {
  if (local == nullptr) return pulled;
  SourceCache cache;
  for (auto& [name, nixconf] : pulled.nixconfs) {
    const NixConf* own = find_record(local->manifest.nixconfs, name);
    TRY(restore_source_path(local->path, cache, own ? &own->source : nullptr, nixconf.source));
  }
  for (auto& [name, function] : pulled.functions) {
    const Function* own = find_record(local->manifest.functions, name);
    TRY(restore_source_path(local->path, cache, own ? &own->handler.source : nullptr,
                            function.handler.source));
  }
  return pulled;
}

std::expected<void, AppError> restore_source_path(const std::filesystem::path& local_path,
                                                  SourceCache& cache,
                                                  const std::string* local_source,
                                                  std::string& pulled_source) {
  if (local_source == nullptr || is_source_digest(*local_source)) return {};
  const std::filesystem::path joined = joined_source_path(local_path, *local_source);
  // This reference points into cache.canonical; the code below inserts only into cache.digests, so
  // it stays valid.
  const std::filesystem::path& key = directory_key(cache, joined);
  if (key.empty()) return {};

  auto cached = cache.digests.find(key);
  if (cached == cache.digests.end()) {
    // Digested as the local manifest spells it, so that errors name that path.
    auto digest = source_content_digest(joined);
    if (!digest) return std::unexpected(AppError::source(std::move(digest.error())));
    cached = cache.digests.emplace(key, std::move(*digest)).first;
  }
  if (cached->second == pulled_source) pulled_source = *local_source;
  return {};
}

}  // namespace tarnhold
