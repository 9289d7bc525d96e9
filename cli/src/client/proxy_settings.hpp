#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnhold {

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
EnvironmentLookup process_environment();

// The proxies the HTTP client uses, read once from the environment so that
// curl's own reading of it plays no part. An empty text means no proxy.
struct ProxySettings {
  std::string http;      // for http:// URLs: HTTP_PROXY, else ALL_PROXY
  std::string https;     // for https:// URLs: HTTPS_PROXY, else ALL_PROXY
  std::string no_proxy;  // NO_PROXY, the hosts reached directly

  // Each name in upper case, then in lower case; an empty value counts as
  // unset. None at all when REQUEST_METHOD is set: a CGI request's client
  // can set HTTP_PROXY through its Proxy header.
  static ProxySettings from_environment(const EnvironmentLookup& lookup);

  const std::string& for_scheme(std::string_view scheme) const;
};

}  // namespace tarnhold
