#include "client/http_transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_message.hpp"
#include "support/stand_in.hpp"

namespace tarnhold {
namespace {

using testing::Reply;
using testing::StandIn;

class HttpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = EventLoop::create();
    ASSERT_TRUE(made) << made.error();
    loop_ = std::move(*made);
  }

  HttpOutcome exchange(const StandIn& server, std::string_view method,
                       std::span<const HttpHeader> headers = {},
                       std::optional<std::string_view> body = std::nullopt) {
    auto transport = HttpTransport::create(*loop_, ProxySettings{});
    EXPECT_TRUE(transport);
    auto url = parse_absolute_url(server.url() + "/x");
    EXPECT_TRUE(url) << url.error();
    auto outcome = transport->perform({method, url->get(), headers, body}, InterruptReceiver());
    EXPECT_TRUE(outcome);
    return *outcome;
  }

  std::unique_ptr<EventLoop> loop_;
};

// curl reads "Name:" followed only by blanks as "drop this header"; a value
// of blanks must still be sent, as the empty value it reads as.
TEST_F(HttpTransportTest, EveryHeaderGoesOutEvenWithABlankValue) {
  StandIn store;
  store.on("PUT", "/x", Reply{200, ""});
  const std::vector<HttpHeader> headers{
      {"x-empty", ""}, {"x-blanks", "   "}, {"x-tab", "\t"}, {"x-padded", " v "}, {"x-plain", "v"}};
  HttpOutcome outcome = exchange(store, "PUT", headers, "body");
  ASSERT_EQ(outcome.code, CURLE_OK) << outcome.failure;

  auto requests = store.requests();
  ASSERT_EQ(requests.size(), 1u);
  const struct {
    const char* name;
    const char* read_as;
  } expected[] = {
      {"x-empty", ""}, {"x-blanks", ""}, {"x-tab", ""}, {"x-padded", "v"}, {"x-plain", "v"}};
  for (const auto& header : expected) {
    SCOPED_TRACE(header.name);
    EXPECT_EQ(requests[0].header_count(header.name), 1u);
    EXPECT_EQ(requests[0].header(header.name), header.read_as);
  }
}

// Only the first line of a head is its status line; a header line that looks
// like one, which curl passes on as a header, changes nothing.
TEST_F(HttpTransportTest, TheStatusIsTheHeadsFirstLine) {
  StandIn server;
  server.on("GET", "/x", Reply{200, "{}", {{"HTTP/1.1 500 Oops", "y"}}});
  server.on("PUT", "/x", Reply{403, "no", {{"HTTP/1.1 204 Fine", "y"}}});
  HttpOutcome got = exchange(server, "GET");
  EXPECT_EQ(got.code, CURLE_OK) << got.failure;
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "{}");
  HttpOutcome refused = exchange(server, "PUT", {}, "body");
  EXPECT_EQ(refused.code, CURLE_OK) << refused.failure;
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "no");
}

}  // namespace
}  // namespace tarnhold
