#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

#include "client/curl_handles.hpp"

namespace tarnhold {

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

}  // namespace tarnhold
