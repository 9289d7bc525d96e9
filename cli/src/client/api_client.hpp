#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/api_records.hpp"
#include "client/app_error.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "runtime/event_loop.hpp"
#include "runtime/interrupt.hpp"

namespace tarnhold {

struct ApiResponse {
  std::uint16_t status = 0;
  json::Value body;  // null when the answer was not one JSON value
};

// A request's JSON body: a value, written as compact text when it is sent,
// or a text already written so (a manifest sent with several requests is
// written once). Made from a value's address, as every other request gives it.
class RequestBody {
 public:
  RequestBody() = default;
  RequestBody(std::nullptr_t) {}                            // NOLINT(google-explicit-constructor)
  RequestBody(const json::Value* value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  // `compact` must outlive the request.
  static RequestBody compact_text(std::string_view compact) {
    RequestBody body;
    body.text_ = compact;
    return body;
  }

  explicit operator bool() const { return value_ != nullptr || text_.has_value(); }
  // The compact text: the one given, or the value's written into `scratch`.
  std::string_view text(std::string& scratch) const {
    if (text_) return *text_;
    scratch = json::to_compact_text(*value_);
    return scratch;
  }

 private:
  const json::Value* value_ = nullptr;
  std::optional<std::string_view> text_;
};

// The one way the program talks to the platform. It judges no status: every
// answer comes back to the caller.
//
// Both operations take the interrupt's receiving end: once it is sent, the
// transfer is abandoned where it stands and the operation ends with a Request
// error; a caller racing the interrupt looks at the receiver first. A
// default-made receiver never fires.
class ApiClient {
 public:
  virtual ~ApiClient() = default;

  // `path` is the API path with its leading "/"; `body` goes as compact JSON
  // when given; `apply` is the corvane-apply header's value when given.
  virtual std::expected<ApiResponse, AppError> send_request(std::string_view method,
                                                            std::string_view path, RequestBody body,
                                                            std::optional<std::string_view> apply,
                                                            const InterruptReceiver& interrupt) = 0;

  // Sends the archive as the ticket says; success is a 2xx answer.
  virtual std::expected<void, AppError> upload_archive(const Ticket& ticket,
                                                       std::span<const std::uint8_t> archive,
                                                       const InterruptReceiver& interrupt) = 0;

  std::expected<ApiResponse, AppError> send_request(std::string_view method, std::string_view path,
                                                    RequestBody body = {},
                                                    std::optional<std::string_view> apply = {}) {
    return send_request(method, path, body, apply, InterruptReceiver());
  }
  std::expected<void, AppError> upload_archive(const Ticket& ticket,
                                               std::span<const std::uint8_t> archive) {
    return upload_archive(ticket, archive, InterruptReceiver());
  }
};

using ApiClientHandle = std::shared_ptr<ApiClient>;

// The client over HTTPS for one command: `endpoint` loses every trailing "/",
// `token` is sent as the bearer token. Proxies come from the process's
// environment. The loop must outlive the client.
ApiClientHandle new_api_client(std::string_view endpoint, std::string token, EventLoop& loop);

// Sends one request and checks its status: a 2xx answer gives its JSON value
// (null when it was none), any other the Api error with the answer's string
// "code" and "detail" (empty when missing). Transport errors pass unchanged.
std::expected<json::Value, AppError> call_api(ApiClient& client, std::string_view method,
                                              std::string_view path, RequestBody body = {},
                                              std::optional<std::string_view> apply = {});
std::expected<json::Value, AppError> call_api(ApiClient& client, std::string_view method,
                                              std::string_view path, RequestBody body,
                                              std::optional<std::string_view> apply,
                                              const InterruptReceiver& interrupt);

}  // namespace tarnhold
