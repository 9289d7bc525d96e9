#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/proxy_settings.hpp"
#include "client/root_certificates.hpp"
#include "runtime/event_loop.hpp"
#include "runtime/interrupt.hpp"

// OpenSSL's X509_STORE.
struct x509_store_st;

namespace tarnhold {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlUrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

// A header list for CURLOPT_HTTPHEADER, built line by line.
class CurlHeaderList {
 public:
  // False when curl could not take the line (out of memory).
  bool append(const char* line) {
    curl_slist* grown = curl_slist_append(list_.get(), line);
    if (grown == nullptr) return false;
    (void)list_.release();
    list_.reset(grown);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, CurlListCleanup> list_;
};

// An absolute URL with a host, parsed as the transfer will read it; the
// error is the URL parser's description.
std::expected<CurlUrl, std::string> parse_absolute_url(const std::string& text);

// Scheme, host and port (the scheme's default when none is written): where a
// request goes and so who sees its authorization.
struct UrlOrigin {
  std::string scheme;
  std::string host;
  std::string port;

  friend bool operator==(const UrlOrigin&, const UrlOrigin&) = default;
};

UrlOrigin url_origin(CURLU* url);

struct HttpHeader {
  std::string_view name;   // an HTTP token
  std::string_view value;  // a valid header value
  // Credentials of the first request's origin: not sent once a redirect
  // leaves that origin.
  bool origin_bound = false;
};

// One HTTP exchange as the client wants it sent. Everything is borrowed
// until perform() returns.
struct HttpRequest {
  std::string_view method;              // an HTTP token, sent as written
  CURLU* url;                           // absolute, with a host
  std::span<const HttpHeader> headers;  // sent in this order, after curl's Host and Accept
  std::optional<std::string_view> body;
  // The body (with its content-type) goes to the first request's origin only.
  bool body_origin_bound = false;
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
// only, http and https only, no time-out, TLS 1.2 or later verified against
// the built-in roots only. No header of its own but curl's Host and
// "Accept: */*" and the body's framing.
//
// Each request is written to the wire at most once: curl's own resend on a
// reused connection that closed without an answer is refused, and the
// exchange fails with kClosedBeforeAnswer. A pooled connection found dead
// before any byte of the request was written is replaced by a fresh one.
//
// Redirects (301, 302, 303, 307, 308 with a Location) are followed here, up
// to 10: 301 and 302 after POST, and 303 after any method, continue without a
// body or content-type (as GET, HEAD staying HEAD after 303); the others keep
// method and body. A redirect off the first request's origin drops the
// origin-bound headers, and the body when it is origin-bound.
inline constexpr std::string_view kClosedBeforeAnswer =
    "the connection closed before an answer arrived";
inline constexpr std::size_t kMaxRedirects = 10;

struct X509StoreFree {
  void operator()(x509_store_st* store) const;
};

// PEM roots as the X509 store every TLS connection verifies against, parsed
// on the first TLS connection of a run: plain HTTP never pays for it.
class TrustedRoots {
 public:
  explicit TrustedRoots(std::string_view pem) : pem_(pem) {}
  // Null when the text holds no certificate or OpenSSL fails; not retried.
  x509_store_st* store();

 private:
  std::string_view pem_;
  std::unique_ptr<x509_store_st, X509StoreFree> store_;
  bool read_ = false;
};

class HttpTransport {
 public:
  // Nullopt when curl cannot make an easy handle, or when its TLS library
  // is not the OpenSSL the store is built with. `roots` (PEM, outliving the
  // transport) are the only certificates trusted; the loop's pool does not
  // tell one transport's roots from another's when it reuses a connection,
  // so all transports on a loop are given the same.
  static std::optional<HttpTransport> create(EventLoop& loop, ProxySettings proxies,
                                             std::string_view roots = root_certificates());

  // Interrupted when `interrupt` is sent before the exchange ends; the
  // transfer is then abandoned where it stands.
  std::expected<HttpOutcome, Interrupted> perform(const HttpRequest& request,
                                                  const InterruptReceiver& interrupt);

 private:
  HttpTransport(EventLoop& loop, ProxySettings proxies, CurlEasy easy,
                std::unique_ptr<TrustedRoots> roots)
      : loop_(&loop),
        proxies_(std::move(proxies)),
        easy_(std::move(easy)),
        roots_(std::move(roots)) {}

  // One request, no redirect followed, through `proxy` (empty: none).
  std::expected<HttpOutcome, Interrupted> exchange(const HttpRequest& request,
                                                   const InterruptReceiver& interrupt,
                                                   const std::string& proxy, std::string* location);

  EventLoop* loop_;
  ProxySettings proxies_;
  CurlEasy easy_;
  std::unique_ptr<TrustedRoots> roots_;  // stays put while the transport moves
};

}  // namespace tarnhold
