/*
 * Builds the paths, bodies and apply header of the client's platform calls and turns the answers
 * into typed records. The requests go through call_api, which yields the answer's JSON or an
 * AppError; a decode function then reads that JSON under a context such as "the plan", which
 * starts its error text. Ids and names pass through encode_path_segment before they enter a path.
 * The Started that start_apply returns is what renew_apply and finish_apply need later, since its
 * id and fence form their header.
 */
#include "client/platform_requests.hpp"

#include <fmt/format.h>

#include "client/api_client.hpp"
#include "client/path_segment.hpp"
#include "common/expected.hpp"
#include "json/write.hpp"
#include "manifest/manifest_json_write.hpp"

namespace tarnhold {
namespace {

// An error that carries no API answer has a null api_failure(), so a request that failed to get
// through is never taken for a 404.
bool is_not_found(const AppError& error) {
  const auto* api = error.api_failure();
  return api != nullptr && api->status == 404;
}

std::expected<void, AppError> post_with_apply_header(ApiClient& client, const Started& started,
                                                     std::string_view action,
                                                     const InterruptReceiver& interrupt) {
  // The id is encoded in the path but goes raw into the header: id "a/1?" with fence 7 gives
  // a%2F1%3F here and "a/1?:7" there.
  const std::string path =
      fmt::format("/v1/applies/{}/{}", encode_path_segment(started.id), action);
  // Success carries no data, so the answer's JSON is dropped undecoded.
  TRY(call_api(client, "POST", path, nullptr, apply_header_value(started), interrupt));
  return {};
}

}  // namespace

std::string apply_header_value(const Started& started) {
  return fmt::format("{}:{}", started.id, started.fence);
}

// The text is fixed at construction; a later change to the manifest does not reach it.
ManifestBody::ManifestBody(const Manifest& manifest) : text(manifest_body_text(manifest)) {}

std::expected<Plan, AppError> request_plan(ApiClient& client, const ManifestBody& manifest) {
  auto answer = call_api(client, "POST", "/v1/plan", RequestBody::compact_text(manifest.text));
  TRY(answer);
  return decode_plan(std::move(*answer), "the plan");
}

std::expected<Ticket, AppError> request_upload_ticket(ApiClient& client, SourceKind kind,
                                                      std::string_view name,
                                                      std::string_view archive_digest,
                                                      std::uint64_t archive_length,
                                                      std::string_view content_digest) {
  const std::string path =
      fmt::format("/v1/{}/{}/uploads", kind == SourceKind::Nixconf ? "nixconfs" : "functions",
                  encode_path_segment(name));
  // Both digests are string views, so swapping them would still compile: the archive's goes out as
  // sha256, the content's as source.
  const json::Value body = json::Value::Object{
      {"sha256", std::string(archive_digest)},
      {"size", archive_length},
      {"source", std::string(content_digest)},
  };
  auto answer = call_api(client, "POST", path, &body);
  TRY(answer);
  return decode_ticket(std::move(*answer), "an upload ticket");
}

std::expected<Started, AppError> start_apply(ApiClient& client, const ManifestBody& manifest,
                                             std::span<const std::string> allow) {
  // {"allow":[...],"manifest":{...}}: the keys in byte order.
  json::CompactWriter body;
  // The fixed keys and punctuation take 24 bytes, which leaves 40 of the 64 for allowances.
  body.reserve(manifest.text.size() + 64);
  body.begin_object();
  body.key("allow");
  body.begin_array();
  // Order and duplicates are kept.
  for (const std::string& allowance : allow) body.string(allowance);
  body.end_array();
  body.key("manifest");
  // Spliced in as it stands, without parsing or escaping, so manifest.text must already be one
  // complete JSON value; the default "{}" is.
  body.written(manifest.text);
  body.end_object();
  auto answer = call_api(client, "POST", "/v1/applies", RequestBody::compact_text(body.text()));
  TRY(answer);
  return decode_started(std::move(*answer), "the apply");
}

std::expected<void, AppError> renew_apply(ApiClient& client, const Started& started) {
  return renew_apply(client, started, InterruptReceiver());
}

std::expected<void, AppError> renew_apply(ApiClient& client, const Started& started,
                                          const InterruptReceiver& interrupt) {
  return post_with_apply_header(client, started, "renew", interrupt);
}

std::expected<void, AppError> finish_apply(ApiClient& client, const Started& started) {
  return finish_apply(client, started, InterruptReceiver());
}

std::expected<void, AppError> finish_apply(ApiClient& client, const Started& started,
                                           const InterruptReceiver& interrupt) {
  return post_with_apply_header(client, started, "finish", interrupt);
}

std::expected<std::optional<DescribedApply>, AppError> get_current_apply(ApiClient& client) {
  auto answer = call_api(client, "GET", "/v1/applies/current");
  if (!answer) {
    if (is_not_found(answer.error())) return std::nullopt;
    return std::unexpected(std::move(answer.error()));
  }
  TRY_ASSIGN(auto current, decode_current(std::move(*answer), "the current apply"));
  // Must come before the return below, which moves the id out of current.
  std::string description = describe_current_apply(current, wall_clock_ms());
  return DescribedApply{std::move(current.id), std::move(description)};
}

std::expected<bool, AppError> release_apply(ApiClient& client, std::string_view id) {
  auto answer = call_api(client, "DELETE", fmt::format("/v1/applies/{}", encode_path_segment(id)));
  // Any successful answer counts as released; its body is not looked at.
  if (answer) return true;
  if (is_not_found(answer.error())) return false;
  return std::unexpected(std::move(answer.error()));
}

std::expected<Export, AppError> get_export(ApiClient& client) {
  auto answer = call_api(client, "GET", "/v1/manifest");
  TRY(answer);
  return decode_export(std::move(*answer), "the export");
}

}  // namespace tarnhold
