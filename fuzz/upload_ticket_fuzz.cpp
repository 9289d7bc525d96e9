// The checks an upload ticket passes before its archive goes out. The input is
// NUL-separated pieces: the method, then header names and values in turn. A
// ticket that the checks pass must reach the storage as one request whose
// head carries each of its headers once with its value and nothing the ticket
// did not ask for; one they refuse must send nothing and name the first fault
// in the order method, then each header in byte order of the names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/http_api_client.hpp"
#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/raw_http_server.hpp"

namespace tarnhold {
namespace {

bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// What a header line can carry without ending early: no CR, LF or NUL, and
// none of the other controls but tab.
bool is_field_value(std::string_view text) {
  return std::ranges::none_of(text, [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

std::optional<std::string> expected_refusal(const Ticket& ticket) {
  if (!is_token(ticket.method)) return "invalid HTTP method";
  for (const auto& [name, value] : ticket.headers) {
    if (!is_token(name)) return "uploading s: invalid HTTP header name";
    if (!is_field_value(value)) return "uploading s: invalid HTTP header value";
  }
  return std::nullopt;
}

// Headers that frame or route the request: curl writes them itself and may
// take a ticket's over, change or drop them, so of these only that nothing
// else arrives is checked.
bool is_clients_own(std::string_view name) {
  for (std::string_view own : {"host", "content-length", "transfer-encoding", "expect"})
    if (same_header_name(name, own)) return true;
  return false;
}

void check_sent(const Ticket& ticket, const std::vector<std::string>& heads) {
  fuzz_require(heads.size() == 1, "a ticket the checks pass does not give exactly one request");
  std::string_view head = heads.front();
  fuzz_require(head.starts_with(ticket.method + " /store HTTP/1.1\r\n"),
               "the request line is not the ticket's method and path");
  std::vector<HeadField> fields = head_fields(head);
  for (const auto& [name, value] : ticket.headers) {
    if (is_clients_own(name)) continue;
    std::size_t found = 0;
    for (const HeadField& field : fields)
      if (field.name == name) {
        ++found;
        fuzz_require(field.value == trim_blanks(value),
                     "a ticket header arrives with another value");
      }
    fuzz_require(found == 1, "a ticket header does not arrive exactly once");
  }
  for (const HeadField& field : fields) {
    bool asked = std::ranges::any_of(ticket.headers,
                                     [&](const auto& entry) { return entry.first == field.name; });
    fuzz_require(asked || is_clients_own(field.name) || same_header_name(field.name, "accept"),
                 "the request carries a header line the ticket did not ask for");
  }
}

}  // namespace
}  // namespace tarnhold

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  std::vector<std::string_view> pieces = split_at_nul(fuzz_text(data, size));
  Ticket ticket{"s", RawHttpServer::instance().url() + "/store", std::string(pieces[0]), {}};
  for (std::size_t i = 1; i + 1 < pieces.size(); i += 2)
    ticket.headers.emplace(pieces[i], pieces[i + 1]);

  RawHttpServer::instance().answer_with("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const std::vector<std::uint8_t> archive{1, 2, 3, 4};
  std::expected<void, AppError> uploaded;
  {
    auto loop = EventLoop::create();
    fuzz_require(loop.has_value(), "no event loop");
    auto client = HttpApiClient::create("http://127.0.0.1:1", "key:secret", **loop,
                                        [](const char*) { return std::optional<std::string>(); });
    fuzz_require(client != nullptr, "no HTTP client");
    uploaded = client->upload_archive(ticket, archive);
  }
  std::vector<std::string> heads = RawHttpServer::instance().heads();
  if (auto refusal = expected_refusal(ticket)) {
    fuzz_require(!uploaded && uploaded.error().text() == *refusal,
                 "a ticket is not refused for its first fault");
    fuzz_require(heads.empty(), "a refused ticket sends a request");
    return 0;
  }
  check_sent(ticket, heads);
  return 0;
}
