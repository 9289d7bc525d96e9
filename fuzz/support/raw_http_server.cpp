#include "fuzz/support/raw_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"

namespace tarnhold {
namespace {

// Long enough for any exchange on loopback, short enough that a request that
// never ends shows as a slow input rather than a hang.
constexpr int kReadTimeoutMs = 2000;
constexpr std::size_t kMaxHeadBytes = 1 << 16;
constexpr std::size_t kMaxBodyBytes = 1 << 20;

bool readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, timeout_ms) == 1;
}

// Appends what arrives; false at the end of input, an error or the time-out.
bool receive_more(int fd, std::string& into, int timeout_ms) {
  if (!readable(fd, timeout_ms)) return false;
  char buffer[4096];
  ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(got));
  return true;
}

std::optional<std::size_t> content_length(std::string_view head) {
  for (const HeadField& field : head_fields(head)) {
    if (!same_header_name(field.name, "content-length")) continue;
    std::size_t length = 0;
    auto [end, error] =
        std::from_chars(field.value.data(), field.value.data() + field.value.size(), length);
    if (error != std::errc() || end != field.value.data() + field.value.size()) return std::nullopt;
    return length;
  }
  return std::nullopt;
}

}  // namespace

RawHttpServer& RawHttpServer::instance() {
  // Never destroyed: the fuzzer ends the process with the thread still serving.
  static RawHttpServer* server = new RawHttpServer();
  return *server;
}

RawHttpServer::RawHttpServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  fuzz_require(listener_.valid(), "the stand-in server has no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  fuzz_require(
      ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
          ::listen(listener_.get(), 16) == 0 &&
          ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0,
      "the stand-in server cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
  thread_.detach();
}

std::string RawHttpServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void RawHttpServer::answer_with(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  answer_ = bytes;
  heads_.clear();
}

std::vector<std::string> RawHttpServer::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void RawHttpServer::serve() {
  for (;;) {
    FileDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.valid()) serve_connection(connection);
  }
}

void RawHttpServer::serve_connection(const FileDescriptor& connection) {
  const int fd = connection.get();
  std::string received;
  std::size_t head_end = std::string::npos;
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos &&
         received.size() < kMaxHeadBytes)
    if (!receive_more(fd, received, kReadTimeoutMs)) return;
  if (head_end == std::string::npos) return;
  std::string head = received.substr(0, head_end);
  // The whole body is read before answering: unread bytes at the close would
  // reset the connection and could take the answer with them.
  // A body of unknown length is taken to end when nothing more comes.
  auto length = content_length(head);
  bool has_length_field = std::ranges::any_of(head_fields(head), [](const HeadField& field) {
    return same_header_name(field.name, "content-length") ||
           same_header_name(field.name, "transfer-encoding");
  });
  if (length && *length <= kMaxBodyBytes) {
    while (received.size() - head_end - 4 < *length)
      if (!receive_more(fd, received, kReadTimeoutMs)) break;
  } else if (has_length_field) {
    while (receive_more(fd, received, 20)) {
    }
  }
  std::string answer;
  {
    std::lock_guard lock(mutex_);
    heads_.push_back(std::move(head));
    answer = answer_;
  }
  for (std::string_view rest = answer; !rest.empty();) {
    ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::shutdown(fd, SHUT_WR);
  // The client closes first, once it has read the answer; closing before that
  // could reset the connection under it.
  std::string ignored;
  while (receive_more(fd, ignored, kReadTimeoutMs)) ignored.clear();
}

std::vector<HeadField> head_fields(std::string_view head) {
  std::vector<HeadField> fields;
  std::vector<std::string_view> lines = split_at(head, '\n');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      fields.push_back({line, {}});
      continue;
    }
    fields.push_back({line.substr(0, colon), trim_blanks(line.substr(colon + 1))});
  }
  return fields;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool same_header_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace tarnhold
