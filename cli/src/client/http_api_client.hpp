#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client/api_client.hpp"
#include "client/http_transport.hpp"
#include "client/proxy_settings.hpp"

namespace tarnhold {

// The ApiClient over HTTP(S). A request may go only to the endpoint's own
// scheme, host and port, so no path can carry the bearer token elsewhere.
class HttpApiClient final : public ApiClient {
 public:
  // Nullptr when curl cannot make its handles or its TLS library is not the
  // OpenSSL the program is built with.
  static std::shared_ptr<HttpApiClient> create(std::string_view endpoint, std::string token,
                                               EventLoop& loop,
                                               const EnvironmentLookup& environment);

  using ApiClient::send_request;
  using ApiClient::upload_archive;

  std::expected<ApiResponse, AppError> send_request(std::string_view method, std::string_view path,
                                                    RequestBody body,
                                                    std::optional<std::string_view> apply,
                                                    const InterruptReceiver& interrupt) override;

  std::expected<void, AppError> upload_archive(const Ticket& ticket,
                                               std::span<const std::uint8_t> archive,
                                               const InterruptReceiver& interrupt) override;

  // Without its trailing slashes.
  const std::string& endpoint() const { return endpoint_; }

  HttpApiClient(std::string endpoint, std::string token, HttpTransport http);

 private:
  std::string endpoint_;
  std::string token_;
  std::optional<UrlOrigin> endpoint_origin_;  // none when the endpoint is no URL
  HttpTransport http_;
};

}  // namespace tarnhold
