/*
 * Turns the text of a request head into a RecordedRequest, answers questions about it, and writes
 * a Reply out as HTTP/1.1 text. parse_request_head fills in the method, target, version and
 * headers; the body and connection number are left for its caller to set. Header names are stored
 * as sent and compared through equal_ignoring_case.
 */
#include "support/http_message.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "json/write.hpp"

namespace tarnhold::testing {
namespace {

std::string_view reply_reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    // A status not listed still gets a reason, so the status line keeps its usual shape.
    default:
      return "Other";
  }
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // The unsigned char parameters matter: std::tolower is undefined for negative values, which a
  // plain char above 127 can become.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string RecordedRequest::path() const {
  std::string_view rest = target;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos && rest.front() != '/') {
    rest.remove_prefix(scheme + 3);
    auto slash = rest.find('/');
    // An authority with nothing after it means the root path.
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  return std::string(rest.substr(0, rest.find('?')));
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (equal_ignoring_case(h.name, name)) return h.value;
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(std::ranges::count_if(
      headers, [&](const Header& h) { return equal_ignoring_case(h.name, name); }));
}

std::vector<std::string> RecordedRequest::own_header_names() const {
  std::vector<std::string> names;
  for (const auto& h : headers) {
    if (equal_ignoring_case(h.name, "host") || equal_ignoring_case(h.name, "content-length") ||
        equal_ignoring_case(h.name, "transfer-encoding"))
      continue;
    names.push_back(h.name);
  }
  return names;
}

Reply Reply::json(int status, const json::Value& value) {
  return Reply{status, json::to_compact_text(value), {{"content-type", "application/json"}}};
}

std::optional<RecordedRequest> parse_request_head(std::string_view head) {
  RecordedRequest request;
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  auto first = line.find(' ');
  auto last = line.rfind(' ');
  // Needs two separate spaces and a method before the first. In "GET /a HTTP/1.1" they are at 3
  // and 6; further spaces between the outer two would stay in the target.
  if (first == std::string_view::npos || first == last || first == 0) return std::nullopt;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, last - first - 1);
  request.version = line.substr(last + 1);
  // Each round starts just past the previous line break; the last line has none after it, which
  // ends the loop.
  while (line_end != std::string_view::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    line = head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
    // Skips the empty piece left when the head ends with a line break.
    if (line.empty()) continue;
    auto colon = line.find(':');
    // One line without a colon, or with nothing before it, rejects the whole head.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    request.headers.push_back(
        {std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1)))});
  }
  return request;
}

std::string format_reply(const Reply& reply, bool head_only) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reply_reason(reply.status));
  bool has_length = false;
  for (const auto& h : reply.headers) {
    has_length = has_length || equal_ignoring_case(h.name, "content-length");
    out += fmt::format("{}: {}\r\n", h.name, h.value);
  }
  // The length is that of the full body even when `head_only` leaves it out, so a HEAD answer
  // announces what a GET would send. A Content-Length given in the reply is sent as it stands,
  // whatever the body's size.
  if (!has_length) out += fmt::format("Content-Length: {}\r\n", reply.body.size());
  out += "\r\n";
  if (!head_only) out += reply.body;
  return out;
}

}  // namespace tarnhold::testing
