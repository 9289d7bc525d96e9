#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/http_api_client.hpp"
#include "support/http_message.hpp"
#include "support/stand_in.hpp"

namespace tarnhold {
namespace {

using testing::RecordedRequest;
using testing::Reply;
using testing::StandIn;

class Redirects : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so tests can use loop_ without a null
  // check.
  void SetUp() override {
    auto made = EventLoop::create();
    ASSERT_TRUE(made) << made.error();
    loop_ = std::move(*made);
  }

  std::shared_ptr<HttpApiClient> client(const StandIn& platform) {
    auto made = HttpApiClient::create(platform.url(), "key:secret", *loop_,
                                      [](const char*) { return std::optional<std::string>(); });
    EXPECT_NE(made, nullptr);
    return made;
  }

  // Clients are given a reference to this loop, so it lives in the fixture and outlasts those a
  // test body creates.
  std::unique_ptr<EventLoop> loop_;
};

Reply moved(int status, const std::string& location) {
  return Reply{status, "", {{"Location", location}}};
}

Reply arrived(const RecordedRequest&) {
  return Reply{200, R"("arrived")"};
}

// What reaches the redirect's target: the method, the body, and whether
// the authorization, apply and content-type headers came along.
struct Sent {
  std::string method;
  std::string body;
  bool authorization;
  bool apply;
  bool content_type;

  friend bool operator==(const Sent&, const Sent&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << s.method << " body=" << s.body << " auth=" << s.authorization
               << " apply=" << s.apply << " type=" << s.content_type;
  }
};

// A header counts as present only when it occurs exactly once, so a duplicate reads as false, just
// like a missing one.
Sent sent(const RecordedRequest& r) {
  return {r.method, r.body, r.header_count("authorization") == 1,
          r.header_count("corvane-apply") == 1, r.header_count("content-type") == 1};
}

TEST_F(Redirects, FollowHttpsRulesForMethodBodyAndOrigin) {
  enum Origin { kSame, kOther };
  struct Case {
    int status;
    const char* method;
    Origin origin;
    Sent next;
  };
  // The text that the value {"a": 1} sent below must serialize to, without blanks.
  const std::string body = R"({"a":1})";
  // A 303 to a PUT on the same origin expects GET without body or content-type, credentials kept.
  // A 302 to a PUT on the other origin keeps the method, but loses credentials and body, since the
  // body is bound to the first origin too.
  const Case cases[] = {
      {301, "POST", kSame, {"GET", "", true, true, false}},
      {302, "POST", kSame, {"GET", "", true, true, false}},
      {303, "POST", kSame, {"GET", "", true, true, false}},
      {303, "PUT", kSame, {"GET", "", true, true, false}},
      {303, "DELETE", kSame, {"GET", "", true, true, false}},
      {303, "HEAD", kSame, {"HEAD", "", true, true, false}},
      {301, "PUT", kSame, {"PUT", body, true, true, true}},
      {302, "DELETE", kSame, {"DELETE", body, true, true, true}},
      // Methods are case-sensitive: only POST itself turns into GET.
      {302, "post", kSame, {"post", body, true, true, true}},
      {307, "POST", kSame, {"POST", body, true, true, true}},
      {308, "PUT", kSame, {"PUT", body, true, true, true}},
      {307, "PATCH", kSame, {"PATCH", body, true, true, true}},
      {301, "POST", kOther, {"GET", "", false, false, false}},
      {303, "PUT", kOther, {"GET", "", false, false, false}},
      {302, "PUT", kOther, {"PUT", "", false, false, false}},
      {307, "POST", kOther, {"POST", "", false, false, false}},
      {308, "PUT", kOther, {"PUT", "", false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.status << " " << c.method
                                      << (c.origin == kSame ? " same origin" : " other origin"));
    StandIn platform;
    StandIn elsewhere;
    platform.otherwise(arrived);
    elsewhere.otherwise(arrived);
    const StandIn& target = c.origin == kSame ? platform : elsewhere;
    platform.on(c.method, "/v1/from", moved(c.status, target.url() + "/v1/to"));
    json::Value value = json::Value::Object{{"a", 1}};
    auto answer = client(platform)->send_request(c.method, "/v1/from", &value, "a1:7");
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->status, 200);
    const auto requests = target.requests();
    // On the same origin the target records the first request and the redirected one; the other
    // origin sees only the second.
    ASSERT_EQ(requests.size(), c.origin == kSame ? 2u : 1u);
    EXPECT_EQ(requests.back().path(), "/v1/to");
    EXPECT_EQ(sent(requests.back()), c.next);
  }
}

TEST_F(Redirects, OnlyTheFiveRedirectStatusesWithALocationAreFollowed) {
  StandIn platform;
  platform.otherwise(arrived);
  for (int status : {300, 304, 305, 306, 399})
    platform.on("GET", "/v1/s" + std::to_string(status), moved(status, "/v1/to"));
  // 307 is a status that is followed, but without a Location the reply itself is the answer, its
  // body parsed as the JSON number 1.
  platform.on("GET", "/v1/nowhere", Reply{307, "1"});
  auto api = client(platform);
  for (int status : {300, 304, 305, 306, 399}) {
    auto answer = api->send_request("GET", "/v1/s" + std::to_string(status));
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->status, status);
  }
  auto answer = api->send_request("GET", "/v1/nowhere");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 307);
  EXPECT_EQ(answer->body, json::Value(1));
  // A followed redirect would have reached the catch-all reply, so the record must show no request
  // for the target.
  for (const auto& request : platform.requests()) EXPECT_NE(request.path(), "/v1/to");
}

// Credentials once dropped stay dropped: the other origin steered the rest
// of the chain.
TEST_F(Redirects, AChainThatComesBackFromAnotherOriginStaysWithoutCredentials) {
  StandIn platform;
  StandIn elsewhere;
  platform.otherwise(arrived);
  // Leaving the first origin strips the headers and body from the working request; coming back
  // does not restore them, though 307 and 308 both keep PUT.
  platform.on("PUT", "/v1/from", moved(307, elsewhere.url() + "/away"));
  elsewhere.on("PUT", "/away", moved(308, platform.url() + "/v1/back"));
  json::Value value = json::Value::Object{{"a", 1}};
  auto answer = client(platform)->send_request("PUT", "/v1/from", &value, "a1:7");
  ASSERT_TRUE(answer) << answer.error().text();
  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path(), "/v1/back");
  EXPECT_EQ(sent(requests[1]), (Sent{"PUT", "", false, false, false}));
}

// The ticket alone authorises an upload, so its archive and headers follow
// the storage wherever it sends them.
TEST_F(Redirects, AnUploadKeepsItsArchiveAndHeadersOnAnotherOrigin) {
  StandIn store;
  StandIn regional;
  regional.otherwise(arrived);
  store.on("PUT", "/s", moved(307, regional.url() + "/r"));
  const std::vector<std::uint8_t> archive{1, 2, 3};
  auto api = client(store);
  ASSERT_TRUE(api->upload_archive({"src", store.url() + "/s", "PUT", {{"x-sig", "abc"}}}, archive));
  const auto requests = regional.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  // The literal is compared as a C string, which works because no archive byte is zero.
  EXPECT_EQ(requests[0].body, "\x01\x02\x03");
  EXPECT_EQ(requests[0].header("x-sig"), "abc");
}

TEST_F(Redirects, ALocationThatIsNoUrlEndsTheRequest) {
  StandIn platform;
  // The IPv6 bracket is never closed, so the location cannot be parsed as a URL.
  platform.on("GET", "/v1/bad", moved(302, "http://[::1"));
  auto answer = client(platform)->send_request("GET", "/v1/bad");
  ASSERT_FALSE(answer);
  // Only the prefix is compared, because the rest is the URL parser's own message.
  EXPECT_TRUE(answer.error().text().starts_with("/v1/bad: the redirect's location is no URL: "))
      << answer.error().text();
  EXPECT_EQ(platform.requests().size(), 1u);
}

}  // namespace
}  // namespace tarnhold
