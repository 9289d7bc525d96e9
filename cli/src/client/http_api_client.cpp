/*
 * Carries API requests and archive uploads over one HttpTransport. Both operations check the
 * method, URL and headers before handing anything to it, then turn its outcome into a result or a
 * Request error. send_request joins the path to the endpoint, adds the bearer token and returns
 * whatever status arrived, leaving its judgement to the caller. upload_archive goes to the
 * ticket's own URL with the ticket's headers and itself demands a 2xx.
 */
#include "client/http_api_client.hpp"

#include <fmt/format.h>

#include <vector>

#include "client/http_syntax.hpp"
#include "common/utf8.hpp"
#include "json/text_reader.hpp"

namespace tarnhold {
namespace {

std::string_view without_trailing_slashes(std::string_view endpoint) {
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  return endpoint;
}

AppError request_failure(std::string_view path, std::string_view description) {
  return AppError::request(fmt::format("{}: {}", path, description));
}

AppError upload_failure(std::string_view source, std::string_view description) {
  return AppError::request(fmt::format("uploading {}: {}", source, description));
}

// A body that is not JSON is no error here. It reads as null, just as a literal null does, so
// callers cannot tell the two apart.
json::Value json_or_null(std::string_view body) {
  auto value = json::parse(body);
  return value ? std::move(*value) : json::Value();
}

bool is_success(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

}  // namespace

std::shared_ptr<HttpApiClient> HttpApiClient::create(std::string_view endpoint, std::string token,
                                                     EventLoop& loop,
                                                     const EnvironmentLookup& environment) {
  auto http = HttpTransport::create(loop, ProxySettings::from_environment(environment));
  if (!http) return nullptr;
  return std::make_shared<HttpApiClient>(std::string(without_trailing_slashes(endpoint)),
                                         std::move(token), std::move(*http));
}

HttpApiClient::HttpApiClient(std::string endpoint, std::string token, HttpTransport http)
    : endpoint_(std::move(endpoint)), token_(std::move(token)), http_(std::move(http)) {
  // Reads the member, since the parameter has been moved from. An endpoint that does not parse
  // still gives an object, but with no origin send_request refuses to send.
  if (auto url = parse_absolute_url(endpoint_)) endpoint_origin_ = url_origin(url->get());
}

std::expected<ApiResponse, AppError> HttpApiClient::send_request(
    std::string_view method, std::string_view path, RequestBody body,
    std::optional<std::string_view> apply, const InterruptReceiver& interrupt) {
  if (!is_http_token(method)) return std::unexpected(AppError::request("invalid HTTP method"));
  if (!path.starts_with('/'))
    return std::unexpected(request_failure(path, "the path does not begin with \"/\""));
  auto url = parse_absolute_url(fmt::format("{}{}", endpoint_, path));
  if (!url) return std::unexpected(request_failure(path, url.error()));
  // Joining can move the host: the endpoint "http:" and the path "//other/v1" form a valid URL for
  // the host other. Comparing origins stops this before the token is attached.
  if (!endpoint_origin_ || url_origin(url->get()) != *endpoint_origin_)
    return std::unexpected(
        request_failure(path, "the request URL leaves the endpoint's scheme, host and port"));

  const std::string authorization = "Bearer " + token_;
  if (!is_header_value(authorization) || (apply && !is_header_value(*apply)))
    return std::unexpected(request_failure(path, "invalid HTTP header value"));
  std::vector<HttpHeader> headers{{"authorization", authorization, true}};
  std::string written_body;
  // This is a view, so the buffer given to text() is declared outside the if block and lives until
  // perform returns.
  std::optional<std::string_view> body_text;
  if (body) {
    body_text = body.text(written_body);
    headers.push_back({"content-type", "application/json"});
  }
  if (apply) headers.push_back({"corvane-apply", *apply, true});

  auto outcome = http_.perform({method, url->get(), headers, body_text, true}, interrupt);
  // An empty outcome means an interrupt; a failure inside curl comes as an outcome with a code.
  if (!outcome) return std::unexpected(request_failure(path, "interrupted"));
  // The code goes before the status: a 200 whose body broke off is a failure, not an answer.
  if (outcome->code != CURLE_OK) return std::unexpected(request_failure(path, outcome->failure));
  return ApiResponse{outcome->status, json_or_null(outcome->body)};
}

std::expected<void, AppError> HttpApiClient::upload_archive(const Ticket& ticket,
                                                            std::span<const std::uint8_t> archive,
                                                            const InterruptReceiver& interrupt) {
  if (!is_http_token(ticket.method))
    return std::unexpected(AppError::request("invalid HTTP method"));
  // No origin check applies, as the ticket may name another host; the bearer token is therefore
  // not added below.
  auto url = parse_absolute_url(ticket.url);
  if (!url) return std::unexpected(upload_failure(ticket.source, url.error()));
  std::vector<HttpHeader> headers;
  headers.reserve(ticket.headers.size());
  for (const auto& [name, value] : ticket.headers) {
    if (!is_http_token(name))
      return std::unexpected(upload_failure(ticket.source, "invalid HTTP header name"));
    if (!is_header_value(value))
      return std::unexpected(upload_failure(ticket.source, "invalid HTTP header value"));
    headers.push_back({name, value});
  }

  std::string_view bytes(reinterpret_cast<const char*>(archive.data()), archive.size());
  auto outcome = http_.perform({ticket.method, url->get(), headers, bytes}, interrupt);
  if (!outcome) return std::unexpected(upload_failure(ticket.source, "interrupted"));
  const std::uint16_t status = outcome->status;
  if (outcome->code != CURLE_OK) {
    // Only a failure before any final answer is a transport failure; after
    // one, the status decides and a body that broke off reads as empty.
    bool answered = status != 0 && (status < 300 || status > 399);
    // Status 0 or a 302 with a curl error ends here, while a 403 with a cut body goes on to be
    // reported by its status.
    if (!answered) return std::unexpected(upload_failure(ticket.source, outcome->failure));
    outcome->body.clear();
  }
  if (is_success(status)) return {};
  // The body may hold any bytes, so it is made valid UTF-8 before it enters the message.
  return std::unexpected(
      AppError::request(fmt::format("uploading {}: {} {}: {}", ticket.source, status,
                                    status_reason(status), lossy_utf8(outcome->body))));
}

}  // namespace tarnhold
