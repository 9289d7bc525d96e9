#include "client/http_transport.hpp"

#include <fmt/format.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

namespace tarnhold {
namespace {

// curl cannot switch its connect time-out off; this one never runs out.
constexpr long kNoConnectTimeoutMs = 100L * 365 * 24 * 3600 * 1000;

// What the callbacks fill while a transfer runs.
struct Sink {
  HttpOutcome* outcome;
  CURL* easy;
  // A HEAD that carries a body goes out as a custom method, so curl would
  // wait for an answer body that never comes: the first final head ends the
  // answer, a redirect's included.
  bool head_ends_answer = false;
  bool stopped_after_head = false;
  bool at_head_start = true;
  std::uint16_t pending_status = 0;
  bool head_line_seen = false;  // any line of an answer's head
  std::string pending_location{};
  std::string* location = nullptr;  // the Location of the answer whose head ended
  // curl starts a transfer again on a fresh connection when a reused one
  // closed without an answer; the request may already have been acted on.
  int starts = 0;
  long written_at_start = 0;
  bool resend_refused = false;
};

// Called by curl before each request it writes. A second start of the same
// transfer is a resend, allowed only when nothing of the first was written
// (curl's count of request bytes sent has not moved): the dead connection is
// then replaced and the request goes out once.
int on_prerequest(void* user, char*, char*, int, int) {
  auto* sink = static_cast<Sink*>(user);
  long written = 0;
  if (curl_easy_getinfo(sink->easy, CURLINFO_REQUEST_SIZE, &written) != CURLE_OK) written = -1;
  if (sink->starts > 0 && (written < 0 || written != sink->written_at_start)) {
    sink->resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  ++sink->starts;
  sink->written_at_start = written;
  return CURL_PREREQFUNC_OK;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Sink*>(user)->outcome->body.append(data, size * count);
  return size * count;
}

// The status of a line "HTTP/{version} {three digits}...", else 0.
std::uint16_t status_line_code(std::string_view line) {
  if (!line.starts_with("HTTP/")) return 0;
  auto blank = line.find(' ');
  if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
  unsigned status = 0;
  auto digits = line.substr(blank + 1, 3);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return static_cast<std::uint16_t>(status);
}

// Reads the status line of each answer head and keeps its status once the
// head's blank line has arrived, so a failure later in the body can be told
// apart from one before any answer. Only a head's first line is its status
// line, and only when curl read the same status from it: a header or trailer
// line that looks like a status line changes nothing.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::string_view line(data, size * count);
  sink->head_line_seen = true;
  if (line == "\r\n" || line == "\n") {
    long read_by_curl = 0;
    bool ends_head =
        sink->pending_status >= 200 &&
        curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &read_by_curl) == CURLE_OK &&
        read_by_curl == sink->pending_status;
    sink->at_head_start = true;
    if (ends_head) {
      sink->outcome->status = std::exchange(sink->pending_status, 0);
      *sink->location = sink->pending_location;
      if (sink->head_ends_answer) {
        sink->stopped_after_head = true;
        return 0;
      }
    }
  } else if (std::exchange(sink->at_head_start, false)) {
    sink->pending_status = status_line_code(line);
    sink->pending_location.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos &&
                                          equal_ignoring_case(line.substr(0, colon), "location")) {
    sink->pending_location = trimmed(line.substr(colon + 1));
  }
  return size * count;
}

bool has_header(std::span<const HttpHeader> headers, std::string_view name) {
  return std::ranges::any_of(
      headers, [&](const HttpHeader& h) { return equal_ignoring_case(h.name, name); });
}

// The request's headers as curl takes them. curl's own defaults that are no
// header of the program's are switched off: the form content type it would
// give any POST, and "Expect: 100-continue" for large bodies.
std::optional<CurlHeaderList> header_lines(std::span<const HttpHeader> headers) {
  CurlHeaderList list;
  std::string line;
  for (const auto& h : headers) {
    // "Name;" is curl's way to send a header with an empty value; curl takes
    // "Name:" with only blanks after it for removing the header, so a value
    // of blanks, which reads as empty, goes out as empty too.
    bool blank = h.value.find_first_not_of(" \t") == std::string_view::npos;
    line = blank ? fmt::format("{};", h.name) : fmt::format("{}: {}", h.name, h.value);
    if (!list.append(line.c_str())) return std::nullopt;
  }
  if (!has_header(headers, "content-type") && !list.append("Content-Type:")) return std::nullopt;
  if (!list.append("Expect:")) return std::nullopt;
  return list;
}

// Collects the first failing option, so one check covers them all.
class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <typename T>
  void set(CURLoption option, T value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(easy_, option, value);
  }
  CURLcode result() const { return result_; }

 private:
  CURL* easy_;
  CURLcode result_ = CURLE_OK;
};

void set_method_and_body(Options& options, const HttpRequest& request, const std::string& method) {
  if (request.body) {
    const char* data = request.body->empty() ? "" : request.body->data();
    options.set(CURLOPT_POSTFIELDS, data);
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    if (method != "POST") options.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    options.set(CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    options.set(CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    options.set(CURLOPT_POSTFIELDS, "");
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
  } else {
    options.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// curl hands its TLS library's context to CURLOPT_SSL_CTX_FUNCTION; the
// store is installed there only when that library is the OpenSSL this file
// is built against.
bool curl_speaks_our_openssl() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info != nullptr && info->ssl_version != nullptr &&
         std::string_view(info->ssl_version)
             .starts_with(fmt::format("OpenSSL/{}.", OPENSSL_VERSION_MAJOR));
}

// Installs the roots in each new TLS context, the proxy's included. Without
// a store curl's own trust sources stay empty, so every peer is refused.
CURLcode on_ssl_context(CURL*, void* context, void* user) {
  X509_STORE* store = static_cast<TrustedRoots*>(user)->store();
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), store);
  return CURLE_OK;
}

// No CA file, path or blob: curl would copy a blob into every request's
// connection search, and its defaults name the machine's store.
void set_tls(Options& options, TrustedRoots* roots) {
  const long versions =
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT);
  options.set(CURLOPT_SSLVERSION, versions);
  options.set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
  options.set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
  options.set(CURLOPT_SSL_VERIFYPEER, 1L);
  options.set(CURLOPT_SSL_VERIFYHOST, 2L);
  options.set(CURLOPT_PROXY_SSLVERSION, versions);
  options.set(CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
  options.set(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
  options.set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  options.set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  options.set(CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
  options.set(CURLOPT_SSL_CTX_DATA, roots);
  // curl would keep the first context's store on the loop and hand it to
  // later connections in place of the one installed here.
  options.set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
}

std::string url_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string copy(text);
  curl_free(text);
  return copy;
}

}  // namespace

std::expected<CurlUrl, std::string> parse_absolute_url(const std::string& text) {
  CurlUrl url(curl_url());
  if (!url) return std::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(code)));
  char* host = nullptr;
  CURLUcode code = curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
  bool has_host = code == CURLUE_OK && host != nullptr && host[0] != '\0';
  curl_free(host);
  if (!has_host) return std::unexpected(std::string(curl_url_strerror(CURLUE_NO_HOST)));
  return url;
}

UrlOrigin url_origin(CURLU* url) {
  UrlOrigin origin{url_part(url, CURLUPART_SCHEME, 0), url_part(url, CURLUPART_HOST, 0),
                   url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  std::ranges::transform(origin.host, origin.host.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

void X509StoreFree::operator()(x509_store_st* store) const {
  X509_STORE_free(store);
}

namespace {

// Null when the text holds no certificate or OpenSSL fails.
std::unique_ptr<X509_STORE, X509StoreFree> read_roots(std::string_view pem) {
  std::unique_ptr<X509_STORE, X509StoreFree> store(X509_STORE_new());
  std::unique_ptr<BIO, decltype(&BIO_free)> text(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!store || !text) return nullptr;
  std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> entries(
      PEM_X509_INFO_read_bio(text.get(), nullptr, nullptr, nullptr),
      [](STACK_OF(X509_INFO) * list) { sk_X509_INFO_pop_free(list, X509_INFO_free); });
  if (!entries) return nullptr;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(entries.get()); ++i) {
    X509* certificate = sk_X509_INFO_value(entries.get(), i)->x509;
    if (certificate == nullptr) continue;
    if (X509_STORE_add_cert(store.get(), certificate) != 1) return nullptr;
    ++added;
  }
  if (added == 0) return nullptr;
  return store;
}

}  // namespace

X509_STORE* TrustedRoots::store() {
  if (!read_) {
    read_ = true;
    store_ = read_roots(pem_);
  }
  return store_.get();
}

std::optional<HttpTransport> HttpTransport::create(EventLoop& loop, ProxySettings proxies,
                                                   std::string_view roots) {
  if (!curl_speaks_our_openssl()) return std::nullopt;
  CurlEasy easy(curl_easy_init());
  if (!easy) return std::nullopt;
  return HttpTransport(loop, std::move(proxies), std::move(easy),
                       std::make_unique<TrustedRoots>(roots));
}

std::expected<HttpOutcome, Interrupted> HttpTransport::exchange(const HttpRequest& request,
                                                                const InterruptReceiver& interrupt,
                                                                const std::string& proxy,
                                                                std::string* location) {
  HttpOutcome outcome;
  char error_buffer[CURL_ERROR_SIZE] = "";
  const std::string method(request.method);
  CURL* easy = easy_.get();
  Sink sink{&outcome, easy, request.body && method == "HEAD"};
  sink.location = location;
  auto headers = header_lines(request.headers);

  // The handle is as curl_easy_init left it: every exchange resets it on
  // its way out.
  Options options(easy);
  options.set(CURLOPT_CURLU, request.url);
  options.set(CURLOPT_PROTOCOLS_STR, "http,https");
  options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  options.set(CURLOPT_CONNECTTIMEOUT_MS, kNoConnectTimeoutMs);
  options.set(CURLOPT_NOSIGNAL, 1L);
  options.set(CURLOPT_PROXY, proxy.c_str());
  options.set(CURLOPT_NOPROXY, proxies_.no_proxy.c_str());
  options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set_tls(options, roots_.get());
  set_method_and_body(options, request, method);
  options.set(CURLOPT_HTTPHEADER, headers ? headers->get() : nullptr);
  options.set(CURLOPT_WRITEFUNCTION, on_body);
  options.set(CURLOPT_WRITEDATA, &sink);
  options.set(CURLOPT_HEADERFUNCTION, on_header);
  options.set(CURLOPT_HEADERDATA, &sink);
  options.set(CURLOPT_PREREQFUNCTION, on_prerequest);
  options.set(CURLOPT_PREREQDATA, &sink);
  options.set(CURLOPT_ERRORBUFFER, error_buffer);

  CURLcode code = headers ? options.result() : CURLE_OUT_OF_MEMORY;
  if (code == CURLE_OK) {
    auto ran = loop_->run_transfer(easy, interrupt);
    if (!ran) {
      curl_easy_reset(easy);
      return std::unexpected(Interrupted{});
    }
    code = *ran;
    if (code == CURLE_WRITE_ERROR && sink.stopped_after_head) code = CURLE_OK;
    // curl takes a connection that closes inside the answer's head for a
    // whole answer; without the head's end there is no status to go by.
    if (code == CURLE_OK && outcome.status == 0) code = CURLE_WEIRD_SERVER_REPLY;
  }
  outcome.code = code;
  // Whether curl's resend was refused or the connection was fresh, a close
  // after the request and before any answer reads the same.
  const bool nothing_came =
      sink.resend_refused || (code == CURLE_GOT_NOTHING && !sink.head_line_seen);
  if (nothing_came)
    outcome.failure = kClosedBeforeAnswer;
  else if (code != CURLE_OK)
    outcome.failure = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  // Nothing of this call may stay pointed at by the handle.
  curl_easy_reset(easy);
  return outcome;
}

namespace {

// What a redirect's status makes of the next request: nullopt when the
// status is no redirect this client follows.
struct RedirectRule {
  bool to_get = false;      // the method becomes GET (HEAD stays HEAD)
  bool drops_body = false;  // and the body goes, with its content-type
};

std::optional<RedirectRule> redirect_rule(std::uint16_t status, std::string_view method) {
  switch (status) {
    case 301:
    case 302:
      if (method == "POST") return RedirectRule{true, true};
      return RedirectRule{};
    case 303:
      return RedirectRule{method != "HEAD", true};
    case 307:
    case 308:
      return RedirectRule{};
    default:
      return std::nullopt;
  }
}

// `location` read against `base`, as an absolute URL with a host.
std::expected<CurlUrl, std::string> resolve(CURLU* base, const std::string& location) {
  CurlUrl next(curl_url_dup(base));
  if (!next) return std::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  if (CURLUcode code = curl_url_set(next.get(), CURLUPART_URL, location.c_str(), 0);
      code != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(code)));
  char* text = nullptr;
  if (curl_url_get(next.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr)
    return std::unexpected(std::string(curl_url_strerror(CURLUE_MALFORMED_INPUT)));
  std::string absolute(text);
  curl_free(text);
  return parse_absolute_url(absolute);
}

}  // namespace

std::expected<HttpOutcome, Interrupted> HttpTransport::perform(const HttpRequest& request,
                                                               const InterruptReceiver& interrupt) {
  const UrlOrigin home = url_origin(request.url);
  HttpRequest hop = request;
  std::string method(request.method);
  std::vector<HttpHeader> headers(request.headers.begin(), request.headers.end());
  CurlUrl owned_url;
  std::string location;
  const std::string* proxy = &proxies_.for_scheme(home.scheme);
  for (std::size_t redirects = 0;; ++redirects) {
    location.clear();
    auto outcome = exchange(hop, interrupt, *proxy, &location);
    if (!outcome || outcome->code != CURLE_OK || location.empty()) return outcome;
    auto rule = redirect_rule(outcome->status, method);
    if (!rule) return outcome;
    if (redirects == kMaxRedirects) {
      outcome->code = CURLE_TOO_MANY_REDIRECTS;
      outcome->failure = fmt::format("more than {} redirects", kMaxRedirects);
      return outcome;
    }
    auto next = resolve(hop.url, location);
    if (!next) {
      outcome->code = CURLE_URL_MALFORMAT;
      outcome->failure = fmt::format("the redirect's location is no URL: {}", next.error());
      return outcome;
    }
    owned_url = std::move(*next);
    hop.url = owned_url.get();

    bool drop_body = rule->drops_body;
    const UrlOrigin origin = url_origin(hop.url);
    proxy = &proxies_.for_scheme(origin.scheme);
    if (origin != home) {
      std::erase_if(headers, [](const HttpHeader& h) { return h.origin_bound; });
      drop_body = drop_body || request.body_origin_bound;
    }
    if (rule->to_get) method = "GET";
    if (drop_body && hop.body) {
      hop.body.reset();
      std::erase_if(
          headers, [](const HttpHeader& h) { return equal_ignoring_case(h.name, "content-type"); });
    }
    hop.method = method;
    hop.headers = headers;
  }
}

}  // namespace tarnhold
