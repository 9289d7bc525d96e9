/*
 * Sends a request through the given ApiClient and sorts the answer by status, so callers of
 * call_api get either the JSON body or an AppError. The short overload forwards to the full one
 * with a receiver that never fires. The HTTP client itself is also built here, behind the shared
 * handle.
 */
#include "client/api_client.hpp"

#include "client/http_api_client.hpp"
#include "common/expected.hpp"
#include "common/fatal.hpp"

namespace tarnhold {
namespace {

// A member that is missing or is not a string gives the empty string, so {"code":7} reads as no
// code.
std::string string_member(const json::Value& answer, const std::string& key) {
  const json::Value* member = answer.find(key);
  const std::string* text = member != nullptr ? member->if_string() : nullptr;
  return text != nullptr ? *text : std::string();
}

}  // namespace

std::expected<json::Value, AppError> call_api(ApiClient& client, std::string_view method,
                                              std::string_view path, RequestBody body,
                                              std::optional<std::string_view> apply) {
  return call_api(client, method, path, body, apply, InterruptReceiver());
}

std::expected<json::Value, AppError> call_api(ApiClient& client, std::string_view method,
                                              std::string_view path, RequestBody body,
                                              std::optional<std::string_view> apply,
                                              const InterruptReceiver& interrupt) {
  auto answer = client.send_request(method, path, body, apply, interrupt);
  TRY(answer);
  // Redirects count as failures too: 304 becomes an Api error just as 404 does.
  if (answer->status >= 200 && answer->status <= 299) return std::move(answer->body);
  return std::unexpected(AppError::api(std::string(method), std::string(path), answer->status,
                                       string_member(answer->body, "code"),
                                       string_member(answer->body, "detail")));
}

ApiClientHandle new_api_client(std::string_view endpoint, std::string token, EventLoop& loop) {
  auto client = HttpApiClient::create(endpoint, std::move(token), loop, process_environment());
  // The signature has no error to return, so a failed build is fatal here.
  if (!client) fatal_internal_error("the HTTP client could not be built");
  return client;
}

}  // namespace tarnhold
