/*
 * Brings the platform the sources it lacks for a manifest. Preparing comes first, because the plan
 * request needs the digests that packing yields. The plan then only serves to pick which archives
 * go through upload_one, each with a ticket of its own.
 */
#include "main/upload_sources.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/platform_requests.hpp"
#include "common/expected.hpp"
#include "common/io.hpp"
#include "plan/plan_text.hpp"
#include "project/manifest_yaml_read.hpp"
#include "project/source_resolution.hpp"

namespace tarnhold {
namespace {

// A view, not a copy: the string must outlive it unchanged.
std::span<const std::uint8_t> archive_bytes(const std::string& archive) {
  return {reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()};
}

std::expected<void, AppError> upload_one(ApiClient& client, const SourceArchive& source) {
  TRY_ASSIGN(const Ticket ticket,
             request_upload_ticket(client, source.kind, source.name, source.archive_digest,
                                   source.archive.size(), source.content_digest));
  return client.upload_archive(ticket, archive_bytes(source.archive));
}

void report_uploads(const std::vector<const std::string*>& uploaded) {
  if (uploaded.empty()) return;
  std::string lines;
  for (const std::string* digest : uploaded)
    lines += fmt::format("uploaded source {}\n", short_digest(*digest));
  // Every upload is done by now; a closed standard error must not undo that.
  (void)print_err(lines);
}

}  // namespace

std::expected<UploadedManifest, AppError> upload_missing_sources(
    ApiClient& client, const std::filesystem::path& manifest_path) {
  TRY_ASSIGN(Manifest manifest, load_manifest(manifest_path));
  TRY_ASSIGN(PreparedSources prepared,
             prepare_sources(LoadedManifest{manifest_path, std::move(manifest)}));

  ManifestBody body(prepared.manifest);
  TRY_ASSIGN(const Plan plan, request_plan(client, body));

  // Points into prepared.archives, which must stay untouched until the report is written.
  std::vector<const std::string*> uploaded;
  for (const SourceArchive& source : prepared.archives) {
    // Walks the archives, not the digests: a missing digest without a local archive is passed
    // over, and two archives with one digest are both sent.
    if (!plan.missing_sources.contains(source.content_digest)) continue;
    TRY(upload_one(client, source));
    uploaded.push_back(&source.content_digest);
  }
  report_uploads(uploaded);
  return UploadedManifest{std::move(prepared.manifest), std::move(body)};
}

}  // namespace tarnhold
