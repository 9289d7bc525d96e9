#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/http_api_client.hpp"
#include "client/http_transport.hpp"
#include "support/stand_in.hpp"

namespace tarnhold {
namespace {

using testing::Reply;
using testing::StandIn;

// A connection that closes before the answer's head has ended leaves no
// status: whatever curl makes of it, the exchange failed.
class AnswerCutInItsHead : public ::testing::Test {
 protected:
  void SetUp() override {
    // The transports and clients below are created on this loop, so the fixture owns it for the
    // length of the test.
    auto made = EventLoop::create();
    ASSERT_TRUE(made) << made.error();
    loop_ = std::move(*made);
  }

  // What the transport reports for one GET of `path` on `platform`.
  HttpOutcome exchange(const StandIn& platform, const std::string& path) {
    auto transport = HttpTransport::create(*loop_, ProxySettings{});
    EXPECT_TRUE(transport);
    auto url = parse_absolute_url(platform.url() + path);
    EXPECT_TRUE(url) << url.error();
    auto outcome = transport->perform({"GET", url->get(), {}, std::nullopt}, InterruptReceiver());
    EXPECT_TRUE(outcome);
    return *outcome;
  }

  // The lookup finds no variable, which keeps proxy settings of the machine running the test out
  // of the exchange.
  std::shared_ptr<HttpApiClient> client(const std::string& endpoint) {
    auto made = HttpApiClient::create(endpoint, "key:secret", *loop_,
                                      [](const char*) { return std::optional<std::string>(); });
    EXPECT_NE(made, nullptr);
    return made;
  }

  std::unique_ptr<EventLoop> loop_;
};

// The declared length of 2 matches the body "{}", so the cut is the only thing wrong with the
// reply.
Reply cut_after(std::size_t bytes) {
  Reply reply{200, "{}", {{"Content-Length", "2"}, {"Content-Type", "application/json"}}};
  reply.cut_after = bytes;
  return reply;
}

TEST_F(AnswerCutInItsHead, IsATransportFailureForRequestsAndUploads) {
  const std::string status_line = "HTTP/1.1 200 OK\r\n";
  const std::string first_header = "Content-Length: 2\r\n";
  struct Case {
    const char* what;
    std::size_t bytes;
  };
  // The status line is 17 bytes and the first header 19, so the cuts fall at 10, 17 and 36. In the
  // last two the client has already received a complete "200 OK", yet the status must stay 0
  // because the blank line ending the head never came.
  const Case cases[] = {
      {"inside the status line", 10},
      {"after the status line", status_line.size()},
      {"after a header line", status_line.size() + first_header.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandIn platform;
    platform.on("GET", "/v1/x", cut_after(c.bytes));
    platform.on("PUT", "/store/s", cut_after(c.bytes));

    HttpOutcome outcome = exchange(platform, "/v1/x");
    EXPECT_NE(outcome.code, CURLE_OK);
    EXPECT_EQ(outcome.status, 0);
    ASSERT_FALSE(outcome.failure.empty());

    auto api = client(platform.url());
    auto answer = api->send_request("GET", "/v1/x");
    ASSERT_FALSE(answer) << "status " << answer->status;
    EXPECT_EQ(answer.error().kind(), AppError::Kind::Request);
    // The expected text is taken from the transport's own outcome, so the test does not depend on
    // curl's wording.
    EXPECT_EQ(answer.error().text(), "/v1/x: " + outcome.failure);

    const std::vector<std::uint8_t> archive(4, 7);
    // Uploads treat some broken answers as answered, but a status of 0 is not one of them, so this
    // cut must still surface as the transport failure.
    auto uploaded = api->upload_archive({"src", platform.url() + "/store/s", "PUT", {}}, archive);
    ASSERT_FALSE(uploaded);
    EXPECT_EQ(uploaded.error().text(), "uploading src: " + outcome.failure);
  }
}

TEST_F(AnswerCutInItsHead, AHeadThatEndedKeepsItsStatus) {
  StandIn platform;
  platform.on("GET", "/v1/whole", cut_after(std::string::npos));
  platform.on("GET", "/v1/bodiless", Reply{204, ""});
  // The whole answer goes last: the platform closes its connection after it,
  // and a request written on that connection before curl saw the close would
  // fail, as it must, since it went out.
  EXPECT_EQ(exchange(platform, "/v1/bodiless").code, CURLE_OK);
  EXPECT_EQ(exchange(platform, "/v1/bodiless").status, 204);
  EXPECT_EQ(exchange(platform, "/v1/whole").status, 200);
}

}  // namespace
}  // namespace tarnhold
