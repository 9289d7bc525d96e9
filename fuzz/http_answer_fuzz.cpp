// Answers of the platform and of the upload storage, read by the HTTP client
// from a stand-in server on loopback. Bit 0 of the first byte picks the form:
//
// - a well-formed answer built from the input: the next two bytes choose the
//   status (200 to 599), then NUL-separated pieces: the reason phrase, header
//   lines ("name: value"), and last the body, framed by its Content-Length.
//   The request must see exactly that status and body, and an upload refused
//   with it must say "{code} {reason}" with the status's standard phrase.
// - the raw bytes of an answer: whatever they are, a request that succeeds has
//   the status of the status line of one of the answer's heads, and an upload agrees
//   with the request on what the status was.
//
// Answers that could send the client elsewhere (a Location) are passed over:
// the stand-in is the only place the client may go.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "client/http_api_client.hpp"
#include "client/http_syntax.hpp"
#include "common/utf8.hpp"
#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/raw_http_server.hpp"
#include "json/text_reader.hpp"

namespace tarnhold {
namespace {

constexpr std::string_view kPath = "/v1/x";

struct Exchanges {
  std::expected<ApiResponse, AppError> request;
  std::expected<void, AppError> upload;
};

// Each exchange on its own event loop, so no connection outlives it: the
// stand-in serves one connection at a time.
template <typename Exchange>
auto on_fresh_client(Exchange exchange) {
  auto loop = EventLoop::create();
  fuzz_require(loop.has_value(), "no event loop");
  auto client = HttpApiClient::create(RawHttpServer::instance().url(), "key:secret", **loop,
                                      [](const char*) { return std::optional<std::string>(); });
  fuzz_require(client != nullptr, "no HTTP client");
  return exchange(*client);
}

Exchanges exchange(std::string_view answer) {
  RawHttpServer::instance().answer_with(answer);
  const std::vector<std::uint8_t> archive{1, 2, 3, 4};
  const Ticket ticket{"s", RawHttpServer::instance().url() + "/store", "PUT", {}};
  return {on_fresh_client([](HttpApiClient& c) { return c.send_request("GET", kPath); }),
          on_fresh_client([&](HttpApiClient& c) { return c.upload_archive(ticket, archive); })};
}

// Any line with a colon that does not continue the line before, so names
// that are no token (one that looks like a status line among them) come in
// too; headers that frame the answer or move the client are the builder's.
bool is_free_header_line(std::string_view line) {
  if (line.find_first_of("\r\n") != std::string_view::npos) return false;
  std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos || line[0] == ' ' || line[0] == '\t')
    return false;
  std::string_view name = trim_blanks(line.substr(0, colon));
  for (std::string_view framing : {"content-length", "transfer-encoding", "location", "connection",
                                   "upgrade", "content-encoding", "trailer"})
    if (same_header_name(name, framing)) return false;
  return true;
}

std::string upload_refusal(std::uint16_t status, std::string_view body) {
  return fmt::format("uploading s: {} {}: {}", status, status_reason(status), lossy_utf8(body));
}

void check_refusal_text(const AppError& error, std::uint16_t status, std::string_view body) {
  std::string expected = upload_refusal(status, body);
  if (has_control_characters(lossy_utf8(body))) {
    fuzz_require(error.text().starts_with(upload_refusal(status, "")),
                 "a refused upload does not say \"{code} {reason}\"");
  } else {
    fuzz_require(error.text() == expected,
                 "a refused upload does not say \"{code} {reason}: {body}\"");
  }
}

void check_well_formed(std::uint16_t status, std::string_view input) {
  std::vector<std::string_view> pieces = split_at_nul(input);
  if (pieces.size() < 2) return;
  std::string_view reason = pieces.front();
  std::string_view body = pieces.back();
  if (reason.find_first_of("\r\n") != std::string_view::npos) return;
  std::string answer = fmt::format("HTTP/1.1 {} {}\r\n", status, reason);
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    if (!is_free_header_line(pieces[i])) return;
    answer += fmt::format("{}\r\n", pieces[i]);
  }
  answer += fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
  // These statuses have no body, whatever the head says.
  if (status == 204 || status == 304) body = {};

  Exchanges got = exchange(answer);
  fuzz_require(got.request.has_value(), "a well-formed answer fails the request");
  fuzz_require(got.request->status == status, "the request sees another status than sent");
  auto parsed = json::parse(body);
  fuzz_require(got.request->body == (parsed ? *parsed : json::Value()),
               "the request sees another body than sent");
  bool success = status >= 200 && status <= 299;
  fuzz_require(got.upload.has_value() == success, "an upload's success is not its 2xx status");
  if (!success) check_refusal_text(got.upload.error(), status, body);
}

// Whether a head of the answer (its first line, or a line after a blank one)
// is a status line with these three digits.
bool has_status_line(std::string_view answer, std::uint16_t status) {
  const std::string digits = std::to_string(status);
  bool starts_head = true;
  for (std::string_view line : split_at(answer, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t blank = line.find(' ');
    if (starts_head && line.starts_with("HTTP/") && blank != std::string_view::npos &&
        line.substr(blank + 1).starts_with(digits))
      return true;
    starts_head = line.empty();
  }
  return false;
}

bool names_a_location(std::string_view answer) {
  std::string lower(answer);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  });
  return lower.find("location") != std::string::npos;
}

void check_raw(std::string_view answer) {
  if (names_a_location(answer)) return;
  Exchanges got = exchange(answer);
  if (!got.request) {
    fuzz_require(got.request.error().kind() == AppError::Kind::Request &&
                     got.request.error().text().starts_with(std::string(kPath) + ": "),
                 "a failed request is not a Request error naming its path");
    fuzz_require(got.upload || got.upload.error().text().starts_with("uploading s: "),
                 "a failed upload does not name its source");
    return;
  }
  std::uint16_t status = got.request->status;
  fuzz_require(status >= 200 && status <= 999, "a request succeeds with no final status");
  fuzz_require(has_status_line(answer, status), "the request's status is in no status line");
  bool success = status <= 299;
  fuzz_require(got.upload.has_value() == success,
               "an upload's success is not the 2xx status the request saw");
  if (!success)
    fuzz_require(got.upload.error().text().starts_with(upload_refusal(status, "")),
                 "a refused upload does not say \"{code} {reason}\"");
}

}  // namespace
}  // namespace tarnhold

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  if (size < 3) return 0;
  if ((data[0] & 1) != 0) {
    check_raw(fuzz_text(data + 1, size - 1));
    return 0;
  }
  std::uint16_t status = 200 + ((data[1] << 8) | data[2]) % 400;
  std::string_view reason = status_reason(status);
  fuzz_require(!reason.empty() && !has_control_characters(reason),
               "a reason phrase is empty or holds a control character");
  check_well_formed(status, fuzz_text(data + 3, size - 3));
  return 0;
}
