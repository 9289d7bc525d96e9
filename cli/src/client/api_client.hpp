#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/app_error.hpp"
#include "client/ticket.hpp"
#include "json/value.hpp"
#include "runtime/event_loop.hpp"
#include "runtime/interrupt.hpp"

namespace tarnhold {

struct ApiResponse {
  std::uint16_t status = 0;
  json::Value body;  // null when the answer was not one JSON value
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
                                                            std::string_view path,
                                                            const json::Value* body,
                                                            std::optional<std::string_view> apply,
                                                            const InterruptReceiver& interrupt) = 0;

  // Sends the archive as the ticket says; success is a 2xx answer.
  virtual std::expected<void, AppError> upload_archive(const Ticket& ticket,
                                                       std::span<const std::uint8_t> archive,
                                                       const InterruptReceiver& interrupt) = 0;

  std::expected<ApiResponse, AppError> send_request(std::string_view method, std::string_view path,
                                                    const json::Value* body = nullptr,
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

}  // namespace tarnhold
