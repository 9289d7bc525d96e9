#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/file_descriptor.hpp"
#include "support/run_binary.hpp"
#include "support/stand_in.hpp"

namespace tarnhold::testing {
namespace {

using namespace std::chrono_literals;

// A bare HTTP/1.1 client on one connection, so the tests see the stand-in's
// bytes without any client library between.
class RawConnection {
 public:
  // Connects to the loopback address only, with port and address in network byte order. A failure
  // doesn't throw; it leaves connected() false, which a test can assert before it exchanges
  // anything.
  explicit RawConnection(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        ::connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  bool connected() const { return connected_; }

  // Sends `request` and reads one answer whole; empty when the connection closed first.
  std::string exchange(std::string_view request) {
    ::send(socket_.get(), request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    // TCP may deliver the answer in pieces, so the head is looked for again after each read. Once
    // the blank line is there, the answer is whole at head_end + 4 + length bytes: a head ending
    // at 40 with a length of 4 needs 48.
    for (;;) {
      auto head_end = answer.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        auto length_at = answer.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". The answer must carry that header in exactly
        // this spelling, even for an empty body.
        std::size_t length = std::stoul(answer.substr(length_at + 16));
        if (answer.size() >= head_end + 4 + length) return answer;
      }
      ssize_t got = ::recv(socket_.get(), buffer, sizeof buffer, 0);
      // A close and a receive error are treated alike, and a partly read answer is dropped.
      if (got <= 0) return {};
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  FileDescriptor socket_;
  bool connected_ = false;
};

// Needs an answer with a blank line in it. For the empty string of a closed connection, substr
// throws and the test fails.
std::string body_of(const std::string& answer) {
  return answer.substr(answer.find("\r\n\r\n") + 4);
}

TEST(StandIn, RecordsRequestsExactlyAsSent) {
  StandIn platform;
  platform.on("frob", "/v1/x", Reply{201, "made"});
  RawConnection connection(platform.port());
  ASSERT_TRUE(connection.connected());
  // The odd method and the two spellings of X-One must be kept as sent, while the spaces around "a
  // b" are trimmed. Counting ignores case, so X-ONE finds both, and own_header_names leaves out
  // Host and Content-Length.
  std::string answer = connection.exchange(
      "frob /v1/x?q=1 HTTP/1.1\r\nHost: h\r\nX-One:  a b \r\nx-one: c\r\nContent-Length: "
      "4\r\n\r\nbody");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 201 ")) << answer;
  EXPECT_EQ(body_of(answer), "made");

  auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "frob");
  EXPECT_EQ(requests[0].target, "/v1/x?q=1");
  EXPECT_EQ(requests[0].path(), "/v1/x");
  EXPECT_EQ(requests[0].headers,
            (std::vector<Header>{
                {"Host", "h"}, {"X-One", "a b"}, {"x-one", "c"}, {"Content-Length", "4"}}));
  EXPECT_EQ(requests[0].header_count("X-ONE"), 2u);
  EXPECT_EQ(requests[0].own_header_names(), (std::vector<std::string>{"X-One", "x-one"}));
  EXPECT_EQ(requests[0].body, "body");
  EXPECT_EQ(requests[0].connection, 1u);
}

TEST(StandIn, AnswersInTurnThenKeepsTheLastAndFallsBackTo404) {
  StandIn platform;
  platform.on("GET", "/a", Reply{200, "1"}).on("GET", "/a", Reply{200, "2"});
  RawConnection connection(platform.port());
  EXPECT_EQ(body_of(connection.exchange("GET /a HTTP/1.1\r\n\r\n")), "1");
  EXPECT_EQ(body_of(connection.exchange("GET /a HTTP/1.1\r\n\r\n")), "2");
  EXPECT_EQ(body_of(connection.exchange("GET /a HTTP/1.1\r\n\r\n")), "2");
  // A reply added after the queue has run down takes over from the repeated "2".
  platform.on("GET", "/a", Reply{200, "3"});
  EXPECT_EQ(body_of(connection.exchange("GET /a HTTP/1.1\r\n\r\n")), "3");

  // Methods match by case, so "get" finds no route although "GET" has one.
  std::string other = connection.exchange("get /a HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(other.starts_with("HTTP/1.1 404 ")) << other;
  EXPECT_EQ(body_of(other), R"({"code":"not_found","detail":"no route for get /a"})");
  // Five exchanges over one connection show that it is kept open between answers, the 404
  // included.
  EXPECT_EQ(platform.connections(), 1u);
}

TEST(StandIn, HandlersSeeTheRequestAndAbsoluteTargetsMatchByPath) {
  StandIn platform;
  platform.on("POST", "/v1/echo", [](const RecordedRequest& request) {
    return Reply{200, request.method + " " + request.target + " " + request.body};
  });
  RawConnection connection(platform.port());
  std::string answer = connection.exchange(
      "POST http://elsewhere:1/v1/echo HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi");
  EXPECT_EQ(body_of(answer), "POST http://elsewhere:1/v1/echo hi");
}

TEST(StandIn, DropsAndDelaysWhenTold) {
  StandIn platform;
  platform.on("GET", "/drop", Reply{.drop = true});
  platform.on("GET", "/slow", Reply{.status = 200, .body = "late", .delay = 200ms});
  RawConnection dropped(platform.port());
  EXPECT_EQ(dropped.exchange("GET /drop HTTP/1.1\r\n\r\n"), "");

  RawConnection slow(platform.port());
  // Taken before the request is sent, so the measured time can't fall short of the 200ms delay.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(body_of(slow.exchange("GET /slow HTTP/1.1\r\n\r\n")), "late");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(platform.connections(), 2u);
  EXPECT_EQ(platform.requests().at(1).connection, 2u);
}

TEST(StandIn, StopsAtOnceWithAnAnswerStillWaiting) {
  std::thread client;
  std::string answer = "unset";
  auto start = std::chrono::steady_clock::now();
  {
    StandIn platform;
    platform.on("GET", "/slow", Reply{.status = 200, .body = "", .delay = 60s});
    client = std::thread([&answer, port = platform.port()] {
      RawConnection connection(port);
      answer = connection.exchange("GET /slow HTTP/1.1\r\n\r\n");
    });
    EXPECT_TRUE(platform.wait_for_requests(1, 5s));
  }
  // The client thread writes answer, so it may be read only after the join.
  client.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(answer, "");
}

TEST(RunProgram, GivesOutputStatusAndFeedsStandardInput) {
  RunOptions options;
  options.args = {"-c", "read line; echo \"got $line in $PWD\"; echo oops >&2; exit 3"};
  options.env = {{"PATH", "/usr/bin:/bin"}};
  options.cwd = "/tmp";
  options.stdin_text = "yes\n";
  RunResult result = run_program("/bin/sh", options);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "got yes in /tmp\n");
  EXPECT_EQ(result.err, "oops\n");
}

TEST(RunProgram, SendsSignalsAfterOutputAndDelay) {
  RunOptions options;
  // The shell runs the trap between commands, so the short sleeps let it print "first" soon after
  // SIGINT. SIGTERM has no trap and ends the shell.
  options.args = {"-c",
                  "trap 'echo first' INT; echo ready; "
                  "while :; do sleep 0.05; done"};
  options.env = {{"PATH", "/usr/bin:/bin"}};
  // SIGTERM is held back until the trap has printed "first", which fixes the order of the two
  // signals.
  options.signals = {{SIGINT, "ready", 50ms}, {SIGTERM, "first", 0ms}};
  RunResult result = run_program("/bin/sh", options);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.out, "ready\nfirst\n");
  EXPECT_FALSE(result.timed_out);
}

TEST(RunProgram, KillsAChildThatOutlivesItsTimeout) {
  RunOptions options;
  // exec puts sleep in the shell's place, so the kill reaches it directly and no grandchild is
  // left holding the output pipes open.
  options.args = {"-c", "exec sleep 30"};
  options.timeout = 200ms;
  RunResult result = run_program("/bin/sh", options);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
}

}  // namespace
}  // namespace tarnhold::testing
