#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace tarnhold::testing {

struct Header {
  std::string name{};
  std::string value{};

  friend bool operator==(const Header&, const Header&) = default;
};

// One request as the stand-in platform received it, byte for byte.
struct RecordedRequest {
  std::string method;           // as sent, letter case kept
  std::string target;           // "/v1/plan", or "http://host:port/v1/plan" through a proxy
  std::string version;          // "HTTP/1.1"
  std::vector<Header> headers;  // in the order sent, names as sent
  std::string body;
  std::size_t connection = 0;  // the accepted connection that carried it, counted from 1
  std::chrono::steady_clock::time_point arrived{};  // when its head and body were read whole

  // The target without a scheme and authority (absolute form) and without a query.
  std::string path() const;
  // The first value of the header `name` (any letter case), if sent.
  std::optional<std::string> header(std::string_view name) const;
  // How many lines of header `name` were sent.
  std::size_t header_count(std::string_view name) const;
  // The header names in the order sent, without Host and the body's framing
  // (Content-Length, Transfer-Encoding), which the transport adds.
  std::vector<std::string> own_header_names() const;
};

// One answer of the stand-in platform.
struct Reply {
  int status = 200;
  std::string body{};
  std::vector<Header> headers{};       // sent as given; Content-Length is added unless given
  std::chrono::milliseconds delay{0};  // waited before answering
  // Close the connection instead of answering, once the request was read whole.
  bool drop = false;
  // Answer whole, then close the connection without saying so in the head,
  // the closing sent with the answer's last bytes: a client that looks before
  // reusing the connection finds it dead.
  bool hang_up = false;
  // Only the first `cut_after` bytes of the answer go out, then the connection
  // closes: in the status line, in the head or in the body, wherever it falls.
  std::optional<std::size_t> cut_after{};
  // After what was sent the connection stays open and silent until the
  // stand-in stops, so a cut answer never ends.
  bool stall = false;

  // A JSON answer: the compact text of `value` with content-type application/json.
  static Reply json(int status, const json::Value& value);
};

bool equal_ignoring_case(std::string_view a, std::string_view b);

// The head of a request (up to and without the blank line), or nullopt when malformed.
std::optional<RecordedRequest> parse_request_head(std::string_view head);

// The whole answer, status line to body; `head_only` leaves the body out (HEAD).
std::string format_reply(const Reply& reply, bool head_only);

}  // namespace tarnhold::testing
