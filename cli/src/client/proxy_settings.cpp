/*
 * Settles the proxy variables into one ProxySettings, reading them through a lookup function so
 * that a test can supply its own environment.
 */
#include "client/proxy_settings.hpp"

#include <cstdlib>

namespace tarnhold {
namespace {

std::string either_case(const EnvironmentLookup& lookup, const char* upper, const char* lower) {
  for (const char* name : {upper, lower})
    if (auto value = lookup(name); value && !value->empty()) return *value;
  return {};
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

ProxySettings ProxySettings::from_environment(const EnvironmentLookup& lookup) {
  // Being set is enough, even to an empty value, and no_proxy then stays empty as well.
  if (lookup("REQUEST_METHOD")) return {};
  std::string all = either_case(lookup, "ALL_PROXY", "all_proxy");
  ProxySettings settings;
  settings.http = either_case(lookup, "HTTP_PROXY", "http_proxy");
  if (settings.http.empty()) settings.http = all;
  settings.https = either_case(lookup, "HTTPS_PROXY", "https_proxy");
  if (settings.https.empty()) settings.https = all;
  settings.no_proxy = either_case(lookup, "NO_PROXY", "no_proxy");
  return settings;
}

// The comparison is exact: anything but lower-case "https" gets the http proxy, so "HTTPS" would
// too.
const std::string& ProxySettings::for_scheme(std::string_view scheme) const {
  return scheme == "https" ? https : http;
}

}  // namespace tarnhold
