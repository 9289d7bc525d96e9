#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/app_error.hpp"
#include "client/source_kind.hpp"
#include "manifest/manifest.hpp"

namespace tarnhold {

// A manifest as read from its file, with the path as it was given: sources
// are relative to that path's directory.
struct LoadedManifest {
  std::filesystem::path path;
  Manifest manifest;
};

// One packed source waiting for upload.
struct SourceArchive {
  SourceKind kind = SourceKind::Nixconf;
  std::string name;     // the nixconf's or function's name
  std::string archive;  // bytes, as pack_source gave them
  std::string archive_digest;
  std::string content_digest;
};

struct PreparedSources {
  Manifest manifest;                    // every local source replaced by its digest
  std::vector<SourceArchive> archives;  // in packing order
};

// What one run has learnt about its source directories: a manifest of many
// resources often names one directory thousands of times.
struct SourceCache {
  // Each spelling of a source (joined to the manifest's folder) -> its
  // canonical directory, so that the same text is resolved once. During
  // `pull` an empty path marks a spelling that names no directory.
  std::unordered_map<std::string, std::filesystem::path> canonical;
  // Canonical directory -> the content digest of its tree.
  std::map<std::filesystem::path, std::string> digests;
};

// A source text names an uploaded source when it is exactly 64 lowercase hex
// digits; anything else, upper-case hex included, is a directory path.
bool is_source_digest(std::string_view text);

// Where a source text points: taken relative to the directory of the manifest
// file as given ("tarnhold.yaml" gives plain "src"); an absolute text stands
// alone.
std::filesystem::path joined_source_path(const std::filesystem::path& manifest_path,
                                         std::string_view source);

// The absolute path with every link, "." and ".." resolved, or the Context
// error "{path}: {I/O error}".
std::expected<std::filesystem::path, AppError> canonical_source_path(
    const std::filesystem::path& path);

// Packs every local source of the manifest (nixconfs, then functions, each in
// name order) and names it by digest; a directory is packed once however it
// is spelled. Takes the manifest over: it is the copy that is rewritten.
std::expected<PreparedSources, AppError> prepare_sources(LoadedManifest loaded);

// Rewrites one source text in place: a digest stays, a path becomes the
// digest of the directory it names, packed unless the cache knows it.
std::expected<void, AppError> resolve_source(const std::filesystem::path& manifest_path,
                                             SourceCache& cache,
                                             std::vector<SourceArchive>& archives,
                                             std::string& source, SourceKind kind,
                                             std::string_view name);

// Puts the local manifest's path texts back into the pulled manifest wherever
// the local directory still packs to the pulled digest. `local` is null when
// there is no local manifest file.
std::expected<Manifest, AppError> restore_source_paths(Manifest pulled,
                                                       const LoadedManifest* local);

// For one pulled source text; `local_source` is null when the local manifest
// has no resource of that name. A directory is digested (never packed) once
// per cache, however many sources name it.
std::expected<void, AppError> restore_source_path(const std::filesystem::path& local_path,
                                                  SourceCache& cache,
                                                  const std::string* local_source,
                                                  std::string& pulled_source);

}  // namespace tarnhold
