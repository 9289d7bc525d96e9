#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/http_message.hpp"

namespace tarnhold::testing {

// The stand-in platform: an HTTP/1.1 server on 127.0.0.1 at a free port,
// scripted per test and recording every request it receives.
//
//   StandIn platform;
//   platform.on("POST", "/v1/plan", Reply::json(200, plan));
//   ... run the client against platform.url() ...
//   platform.requests()[0].header("authorization")
//
// Replies given for one method and path answer in turn, the last one for
// every request after it until another is given; a handler answers each
// request itself. A request
// that no route takes gets 404 with {"code":"not_found","detail":...}.
// Connections are kept open between requests as HTTP/1.1 does, so a test can
// count how many a client opened.
class StandIn {
 public:
  struct Options {
    bool tls = false;  // speak HTTPS with a self-signed certificate
  };
  using Handler = std::function<Reply(const RecordedRequest&)>;

  StandIn();
  explicit StandIn(Options options);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // `method` is compared exactly (letter case included); `path` with the
  // request's path, without query.
  StandIn& on(std::string method, std::string path, Reply reply);
  StandIn& on(std::string method, std::string path, Handler handler);
  // Answers requests that no route takes.
  StandIn& otherwise(Handler handler);

  // "http://127.0.0.1:{port}" (or https), without a trailing slash.
  std::string url() const;
  std::uint16_t port() const;
  // The TLS certificate as PEM, for a client that is to trust it; empty
  // without TLS.
  std::string certificate_pem() const;

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far (TLS ones whose handshake failed included).
  std::size_t connections() const;
  // Waits until at least `count` requests have arrived; false when `timeout` ran out first.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Each request the platform received as one line: the method, the path and,
// when there is one, a blank and the body as sent. A whole exchange then
// compares as one list.
std::vector<std::string> request_lines(const StandIn& platform);

}  // namespace tarnhold::testing
