#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/curl_handles.hpp"
#include "client/proxy_settings.hpp"
#include "runtime/event_loop.hpp"
#include "runtime/interrupt.hpp"

namespace tarnhold {

struct HttpHeader {
  std::string_view name;   // an HTTP token
  std::string_view value;  // a valid header value
};

// One HTTP exchange as the client wants it sent. Everything is borrowed
// until perform() returns.
struct HttpRequest {
  std::string_view method;              // an HTTP token, sent as written
  CURLU* url;                           // absolute, with a host
  std::span<const HttpHeader> headers;  // sent in this order, after curl's Host and Accept
  std::optional<std::string_view> body;
};

struct HttpOutcome {
  CURLcode code = CURLE_OK;
  std::string failure;  // curl's description when code is not CURLE_OK
  // The status of the last answer whose head arrived whole; 0 when none did.
  std::uint16_t status = 0;
  std::string body;
};

// Sends requests on the event loop with one easy handle, reset for each, so
// every request and upload of a run shares the loop's connection pool. HTTP/1.1
// only, http and https only, redirects followed up to 10, no time-out, TLS 1.2
// or later verified against the built-in roots only. No header of its own but
// curl's Host and "Accept: */*" and the body's framing.
class HttpTransport {
 public:
  // Nullopt when curl cannot make an easy handle.
  static std::optional<HttpTransport> create(EventLoop& loop, ProxySettings proxies);

  // Interrupted when `interrupt` is sent before the exchange ends; the
  // transfer is then abandoned where it stands.
  std::expected<HttpOutcome, Interrupted> perform(const HttpRequest& request,
                                                  const InterruptReceiver& interrupt);

 private:
  HttpTransport(EventLoop& loop, ProxySettings proxies, CurlEasy easy)
      : loop_(&loop), proxies_(std::move(proxies)), easy_(std::move(easy)) {}

  EventLoop* loop_;
  ProxySettings proxies_;
  CurlEasy easy_;
};

}  // namespace tarnhold
