/*
 * Parses URLs with curl's own parser and reduces them to comparable origins.
 */
#include "client/url_parts.hpp"

#include <algorithm>
#include <cctype>

namespace tarnhold {
namespace {

// Any failure reads as empty text. curl allocates the part, so it is copied and then released with
// curl_free.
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
  // With no flags set, curl does not supply a missing scheme, so text such as "example/x" is
  // refused.
  if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(code)));
  char* host = nullptr;
  CURLUcode code = curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
  bool has_host = code == CURLUE_OK && host != nullptr && host[0] != '\0';
  // Freed before the early return so that neither path leaks it; curl_free accepts null.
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

}  // namespace tarnhold
