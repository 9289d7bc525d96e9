#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/api_client.hpp"
#include "client/api_records.hpp"
#include "client/app_error.hpp"
#include "client/source_kind.hpp"
#include "json/value.hpp"
#include "manifest/manifest.hpp"
#include "plan/plan.hpp"

namespace tarnhold {

// The client's own requests to the platform. Names and ids go into paths as
// one percent-encoded segment each, so none can change where a request goes.

// "{id}:{fence}", the corvane-apply header's value.
std::string apply_header_value(const Started& started);

// The manifest as the plan and lock requests send it, as compact text. A run
// sends one manifest up to three times: written once, it is passed to each.
struct ManifestBody {
  ManifestBody() = default;
  // Implicit: a manifest given where its body is wanted is written on the spot.
  ManifestBody(const Manifest& manifest);  // NOLINT(google-explicit-constructor)

  std::string text = "{}";
};

// POST /v1/plan with the manifest.
std::expected<Plan, AppError> request_plan(ApiClient& client, const ManifestBody& manifest);

// POST /v1/nixconfs/{name}/uploads or /v1/functions/{name}/uploads.
std::expected<Ticket, AppError> request_upload_ticket(ApiClient& client, SourceKind kind,
                                                      std::string_view name,
                                                      std::string_view archive_digest,
                                                      std::uint64_t archive_length,
                                                      std::string_view content_digest);

// POST /v1/applies: takes the lock with the allowances exactly as typed.
std::expected<Started, AppError> start_apply(ApiClient& client, const ManifestBody& manifest,
                                             std::span<const std::string> allow);

// POST /v1/applies/{id}/renew and /finish, with the apply header.
std::expected<void, AppError> renew_apply(ApiClient& client, const Started& started);
std::expected<void, AppError> renew_apply(ApiClient& client, const Started& started,
                                          const InterruptReceiver& interrupt);
std::expected<void, AppError> finish_apply(ApiClient& client, const Started& started);
std::expected<void, AppError> finish_apply(ApiClient& client, const Started& started,
                                           const InterruptReceiver& interrupt);

// The apply holding the project, with its one-line description.
struct DescribedApply {
  std::string id;
  std::string description;
};

// GET /v1/applies/current; none when no apply holds the project (404).
std::expected<std::optional<DescribedApply>, AppError> get_current_apply(ApiClient& client);

// DELETE /v1/applies/{id}: true when released, false when it had already ended (404).
std::expected<bool, AppError> release_apply(ApiClient& client, std::string_view id);

// GET /v1/manifest.
std::expected<Export, AppError> get_export(ApiClient& client);

}  // namespace tarnhold
