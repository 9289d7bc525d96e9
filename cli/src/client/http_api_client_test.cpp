#include "client/http_api_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "client/platform_requests.hpp"
#include "support/http_message.hpp"
#include "support/stand_in.hpp"

namespace tarnhold {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using testing::StandIn;
using Names = std::vector<std::string>;

// Each test gets a fresh loop, so no pooled connection passes from one test to the next. Clients
// are locals of the test body and are gone before the fixture releases the loop they were made on.
class HttpApiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = EventLoop::create();
    ASSERT_TRUE(made) << made.error();
    loop_ = std::move(*made);
  }

  // The environment is a map that is empty by default, so proxy variables set on the machine
  // running the tests have no influence.
  std::shared_ptr<HttpApiClient> client(const std::string& endpoint,
                                        std::map<std::string, std::string> environment = {}) {
    // The lookup owns its map, and a name that is absent gives nullopt rather than an empty
    // string, which keeps "unset" apart from "set to nothing".
    auto lookup = [environment =
                       std::move(environment)](const char* name) -> std::optional<std::string> {
      auto found = environment.find(name);
      if (found == environment.end()) return std::nullopt;
      return found->second;
    };
    auto made = HttpApiClient::create(endpoint, "key:secret", *loop_, lookup);
    EXPECT_NE(made, nullptr);
    return made;
  }

  static Ticket ticket_to(const StandIn& store, std::map<std::string, std::string> headers) {
    return Ticket{"nixconfs/web", store.url() + "/store/abc", "PUT", std::move(headers)};
  }

  std::unique_ptr<EventLoop> loop_;
};

// Compares the whole list of header names, not just the presence of the expected ones, so a header
// that curl or the client began to add would fail the test.
TEST_F(HttpApiClientTest, SendsOnlyItsOwnHeadersInOrder) {
  StandIn platform;
  platform.on("POST", "/v1/applies/a1/renew", Reply{200, "{}"});
  platform.on("GET", "/v1/manifest", Reply{200, "{}"});
  auto api = client(platform.url());
  json::Value body = json::Value::Object{{"z", 1}, {"a", json::Value::Array{true, nullptr}}};

  ASSERT_TRUE(api->send_request("POST", "/v1/applies/a1/renew", &body, "a1:7"));
  ASSERT_TRUE(api->send_request("GET", "/v1/manifest"));

  auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& with_body = requests[0];
  EXPECT_EQ(with_body.method, "POST");
  EXPECT_EQ(with_body.target, "/v1/applies/a1/renew");
  EXPECT_EQ(with_body.version, "HTTP/1.1");
  // Accept comes from curl itself; the three lower-case names are the client's, in the order in
  // which send_request pushes them.
  EXPECT_EQ(with_body.own_header_names(),
            (Names{"Accept", "authorization", "content-type", "corvane-apply"}));
  EXPECT_EQ(with_body.header("accept"), "*/*");
  EXPECT_EQ(with_body.header("authorization"), "Bearer key:secret");
  EXPECT_EQ(with_body.header("content-type"), "application/json");
  EXPECT_EQ(with_body.header("corvane-apply"), "a1:7");
  EXPECT_EQ(with_body.header_count("corvane-apply"), 1u);
  // The object was built with z before a, yet the text has a first: the JSON is written compactly
  // with sorted keys.
  EXPECT_EQ(with_body.body, R"({"a":[true,null],"z":1})");

  const auto& plain = requests[1];
  EXPECT_EQ(plain.method, "GET");
  EXPECT_EQ(plain.own_header_names(), (Names{"Accept", "authorization"}));
  EXPECT_EQ(plain.header_count("corvane-apply"), 0u);
  EXPECT_EQ(plain.body, "");
}

// A nullptr body means no body at all, which differs from a JSON null: nothing is written and
// content-type is left out.
TEST_F(HttpApiClientTest, BodilessPostCarriesNoContentType) {
  StandIn platform;
  platform.on("POST", "/v1/applies/a1/finish", Reply{204, ""});
  auto answer =
      client(platform.url())->send_request("POST", "/v1/applies/a1/finish", nullptr, "a1:1");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 204);
  auto sent = platform.requests().at(0);
  EXPECT_EQ(sent.own_header_names(), (Names{"Accept", "authorization", "corvane-apply"}));
  // A POST without a body may state a length of zero or leave the header out; value_or accepts
  // both.
  EXPECT_EQ(sent.header("content-length").value_or("0"), "0");
}

// An answer to HEAD has no body, whatever length its head states. The client must stop at the head
// even when the request itself carried a body.
TEST_F(HttpApiClientTest, AHeadWithABodyEndsWithTheAnswersHead) {
  StandIn platform;
  platform.on("HEAD", "/v1/x", Reply{200, R"({"a":1})"});
  platform.on("GET", "/v1/y", Reply{200, "{}"});
  auto api = client(platform.url());
  json::Value body = json::Value::Object{{"z", 1}};
  // A regression waits for the answer's body for ever; the interrupt ends
  // that wait so that the failure shows.
  auto channel = make_interrupt_channel();
  ASSERT_TRUE(channel);
  std::atomic<bool> done = false;
  std::thread guard([&] {
    // Waits at most 500 times 10 ms, about five seconds, and looks at done on each turn so that a
    // passing test is not held up.
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(10ms);
    if (!done) channel->sender.send();
  });
  auto answer = api->send_request("HEAD", "/v1/x", &body, {}, channel->receiver);
  // Set before the join, so the guard leaves its loop at the next look instead of running out its
  // time and sending the interrupt. The join must come before the assertions, because returning
  // early with a joinable thread would end the program.
  done = true;
  guard.join();
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, json::Value());
  auto sent = platform.requests().at(0);
  EXPECT_EQ(sent.method, "HEAD");
  EXPECT_EQ(sent.body, R"({"z":1})");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  // A second request on the same client shows that the HEAD left the transport in a usable state.
  auto next = api->send_request("GET", "/v1/y");
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(next->status, 200);
}

// Had the slashes stayed, the two at the end and the one that begins the path would have made the
// target "///v1/manifest".
TEST_F(HttpApiClientTest, EndpointLosesEveryTrailingSlash) {
  StandIn platform;
  platform.on("GET", "/v1/manifest", Reply{200, "{}"});
  auto api = client(platform.url() + "//");
  EXPECT_EQ(api->endpoint(), platform.url());
  ASSERT_TRUE(api->send_request("GET", "/v1/manifest"));
  EXPECT_EQ(platform.requests().at(0).target, "/v1/manifest");
}

// Method names are case-sensitive in HTTP, so "get" and "patch" must not be turned into upper
// case, and names curl has no special option for must pass as well.
TEST_F(HttpApiClientTest, SendsAnyTokenMethodAsWritten) {
  StandIn platform;
  for (const char* method : {"patch", "get", "PURGE", "M-SEARCH", "DELETE"}) {
    platform.on(method, "/v1/x", Reply{200, "{}"});
    auto answer = client(platform.url())->send_request(method, "/v1/x");
    ASSERT_TRUE(answer) << method << ": " << answer.error().text();
    EXPECT_EQ(answer->status, 200) << method;
    EXPECT_EQ(platform.requests().back().method, method);
  }
}

TEST_F(HttpApiClientTest, RefusesBeforeSendingAnything) {
  StandIn platform;
  auto api = client(platform.url());
  struct Case {
    std::string method;
    std::string path;
    std::optional<std::string> apply;
    std::string error;
  };
  // The method is checked before the path, which is why its error names no path. An empty path
  // fails the "/" check and leaves an empty prefix before the colon. The explicit length of 3
  // keeps the NUL inside the string, where a plain literal would end at it.
  const Case cases[] = {
      {"GE T", "/v1/plan", {}, "invalid HTTP method"},
      {"", "/v1/plan", {}, "invalid HTTP method"},
      {"GET\r\n", "/v1/plan", {}, "invalid HTTP method"},
      {"POST(", "/v1/plan", {}, "invalid HTTP method"},
      {"GET", "v1/plan", {}, "v1/plan: the path does not begin with \"/\""},
      {"GET", "", {}, ": the path does not begin with \"/\""},
      {"POST", "/v1/x", "a1:1\r\nx-evil: 1", "/v1/x: invalid HTTP header value"},
      {"POST", "/v1/x", std::string("a\0b", 3), "/v1/x: invalid HTTP header value"},
      {"POST", "/v1/x", "a\x7f", "/v1/x: invalid HTTP header value"},
  };
  for (const auto& c : cases) {
    auto answer = api->send_request(c.method, c.path, nullptr, c.apply);
    ASSERT_FALSE(answer) << c.method << " " << c.path;
    EXPECT_EQ(answer.error().kind(), AppError::Kind::Request);
    EXPECT_EQ(answer.error().text(), c.error);
  }
  // create does not look at the token's characters, so the client is made; the line break is found
  // when the first request builds its authorization value.
  auto bad_token = HttpApiClient::create(platform.url(), "key:se\ncret", *loop_,
                                         [](const char*) { return std::optional<std::string>(); });
  auto answer = bad_token->send_request("GET", "/v1/plan");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "/v1/plan: invalid HTTP header value");
  EXPECT_EQ(platform.connections(), 0u);
}

TEST_F(HttpApiClientTest, KeepsRequestsOnTheEndpointsOrigin) {
  StandIn platform;
  // Without the check "http:" and "//127.0.0.1:{port}/..." would make a
  // request to wherever the path names.
  auto answer = client("http:")->send_request(
      "GET", "//127.0.0.1:" + std::to_string(platform.port()) + "/v1");
  // The path does begin with "/", so the earlier path check lets it through, and the joined URL is
  // valid and points at a listening server. What refuses it is the missing origin of "http:".
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), AppError::Kind::Request);
  EXPECT_TRUE(answer.error().text().starts_with("//127.0.0.1:")) << answer.error().text();
  EXPECT_EQ(platform.connections(), 0u);

  // Here the joined text is no URL either. The test fixes just the path prefix, since the rest of
  // the message is the parser's wording.
  auto no_url = client("not a url")->send_request("GET", "/v1/plan");
  ASSERT_FALSE(no_url);
  EXPECT_TRUE(no_url.error().text().starts_with("/v1/plan: ")) << no_url.error().text();
}

// Goes through release_apply, which builds the path from an id, to check its escaping and the
// client's URL handling together. The target recorded by the server is what counts.
TEST_F(HttpApiClientTest, IdsInPathsCannotClimbOutOfTheirSegment) {
  StandIn platform;
  platform.on("DELETE", "/v1/applies/%2E%2E", Reply{204, ""});
  // The slash and the question mark are escaped so that the id stays one segment and starts no
  // query. The dots may stay plain here, because "..%2Fplan%3Fx" is not a dot segment.
  platform.on("DELETE", "/v1/applies/..%2Fplan%3Fx", Reply{204, ""});
  auto api = client(platform.url());
  // A plain ".." would be resolved away by the URL parser: DELETE /v1/plan.
  ASSERT_TRUE(release_apply(*api, ".."));
  ASSERT_TRUE(release_apply(*api, "../plan?x"));
  auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/applies/%2E%2E");
  EXPECT_EQ(requests[1].target, "/v1/applies/..%2Fplan%3Fx");
}

TEST_F(HttpApiClientTest, ReadsTheBodyAsOneJsonValueOrNull) {
  struct Case {
    int status;
    std::string body;
    json::Value expected;
  };
  // White space around one value is accepted, but a second value or stray text after it makes the
  // whole body null. The last case is a JSON string holding the byte FF, which is not valid UTF-8.
  // The status comes through unchanged each time, so an unreadable body never hides it.
  const Case cases[] = {
      {500, "<html><body>oops</body></html>", nullptr},
      {200, "{}\n", json::Value::Object{}},
      {200, "{} x", nullptr},
      {200, "", nullptr},
      {404, " [1, \"a\"] \t\r\n", json::Value::Array{1, "a"}},
      {200, "[1] [2]", nullptr},
      {201, "\"\xff\"", nullptr},
  };
  StandIn platform;
  auto api = client(platform.url());
  for (const auto& c : cases) {
    platform.on("GET", "/v1/x", Reply{c.status, c.body});
    auto answer = api->send_request("GET", "/v1/x");
    ASSERT_TRUE(answer) << c.body;
    EXPECT_EQ(answer->status, c.status) << c.body;
    EXPECT_EQ(answer->body, c.expected) << c.body;
  }
}

TEST_F(HttpApiClientTest, DroppedConnectionNamesThePath) {
  StandIn platform;
  platform.on("POST", "/v1/plan", Reply{.drop = true});
  auto answer = client(platform.url())->send_request("POST", "/v1/plan");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), AppError::Kind::Request);
  EXPECT_TRUE(answer.error().text().starts_with("/v1/plan: ")) << answer.error().text();
  // The text must be longer than the prefix: a failure with no description would leave the user
  // with the bare path.
  EXPECT_GT(answer.error().text().size(), std::string("/v1/plan: ").size());
}

// A close after the request went out may follow the platform's acting on
// it: the request is not written again, on a reused connection or a fresh one.
TEST_F(HttpApiClientTest, AConnectionThatClosesBeforeAnAnswerIsNotAskedAgain) {
  StandIn platform;
  platform.on("GET", "/v1/first", Reply{200, "{}"});
  platform.on("PUT", "/v1/step", Reply{.drop = true});
  // The second reply is the bait. A request silently sent again would receive this 200 and the
  // drop would go unnoticed.
  platform.on("PUT", "/v1/step", Reply{200, "{}"});
  platform.on("GET", "/v1/after", Reply{200, "{}"});
  auto api = client(platform.url());
  json::Value body = json::Value::Object{{"a", 1}};
  ASSERT_TRUE(api->send_request("GET", "/v1/first"));

  auto reused = api->send_request("PUT", "/v1/step", &body, "a1:7");
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error().kind(), AppError::Kind::Request);
  EXPECT_EQ(reused.error().text(), "/v1/step: the connection closed before an answer arrived");
  auto requests = platform.requests();
  // Two requests mean one GET and one PUT. Their equal connection numbers show that the drop did
  // hit a reused connection, the case in which curl by itself may try again.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].connection, requests[0].connection);

  // Fresh from the start: the same text, though curl's own would differ.
  StandIn fresh;
  fresh.on("POST", "/v1/plan", Reply{.drop = true});
  auto first = client(fresh.url())->send_request("POST", "/v1/plan");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text(), "/v1/plan: the connection closed before an answer arrived");

  // A lost connection must not spoil the client: the next request opens another one.
  auto after = api->send_request("GET", "/v1/after");
  ASSERT_TRUE(after) << after.error().text();
  // The third request is this GET, so the failed PUT was not sent again in the meantime either.
  EXPECT_EQ(platform.requests().size(), 3u);
}

// Nothing was written on a pooled connection that the platform had already
// closed, so a fresh one carries the request, once.
TEST_F(HttpApiClientTest, APooledConnectionFoundClosedIsReplacedBeforeTheRequest) {
  StandIn platform;
  platform.on("GET", "/v1/first", Reply{.status = 200, .body = "{}", .hang_up = true});
  platform.on("PUT", "/v1/step", Reply{200, "1"});
  auto api = client(platform.url());
  json::Value body = json::Value::Object{{"a", 1}};
  // When the close becomes visible to the client depends on timing, so one round could pass by
  // luck; twenty make a wrong order likely to show.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(api->send_request("GET", "/v1/first"));
    auto answer = api->send_request("PUT", "/v1/step", &body, "a1:7");
    ASSERT_TRUE(answer) << round << ": " << answer.error().text();
    EXPECT_EQ(answer->body, json::Value(1));
  }
  auto requests = platform.requests();
  // Twenty rounds of two requests give exactly 40; a PUT written twice would raise the count.
  ASSERT_EQ(requests.size(), 40u);
  // Even indexes hold the GETs and the odd ones after them the PUTs, so each pair compares a
  // closed connection with its replacement.
  for (std::size_t i = 0; i < requests.size(); i += 2) {
    EXPECT_EQ(requests[i + 1].path(), "/v1/step");
    EXPECT_NE(requests[i + 1].connection, requests[i].connection) << i;
  }
}

TEST_F(HttpApiClientTest, RefusedConnectionNamesThePath) {
  std::string url;
  {
    StandIn gone;
    url = gone.url();
  }
  auto answer = client(url)->send_request("GET", "/v1/manifest");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().text().starts_with("/v1/manifest: ")) << answer.error().text();
}

TEST_F(HttpApiClientTest, AuthorizationFollowsRedirectsOnlyOnTheSameOrigin) {
  StandIn platform;
  StandIn elsewhere;
  platform.on("GET", "/v1/moved", Reply{307, "", {{"Location", "/v1/here"}}});
  platform.on("GET", "/v1/here", Reply{200, "1"});
  platform.on("GET", "/v1/away", Reply{302, "", {{"Location", elsewhere.url() + "/there"}}});
  elsewhere.on("GET", "/there", Reply{200, "2"});
  auto api = client(platform.url());

  auto same = api->send_request("GET", "/v1/moved");
  ASSERT_TRUE(same) << same.error().text();
  EXPECT_EQ(same->body, json::Value(1));
  // Index 0 is the request that was redirected and index 1 the one that followed it; the token
  // must be present on the second too.
  EXPECT_EQ(platform.requests().at(1).header("authorization"), "Bearer key:secret");

  auto away = api->send_request("GET", "/v1/away");
  ASSERT_TRUE(away) << away.error().text();
  EXPECT_EQ(away->body, json::Value(2));
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  // The redirect itself is followed and its answer is returned; just the token stays behind.
  EXPECT_EQ(elsewhere.requests()[0].header_count("authorization"), 0u);
}

TEST_F(HttpApiClientTest, RedirectLimitIsAFailure) {
  StandIn platform;
  platform.on("GET", "/v1/loop", Reply{302, "", {{"Location", "/v1/loop"}}});
  auto answer = client(platform.url())->send_request("GET", "/v1/loop");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().text().starts_with("/v1/loop: ")) << answer.error().text();
  // The first request and ten followed redirects make 11; the eleventh redirect is the one that
  // fails.
  EXPECT_EQ(platform.requests().size(), 11u);
}

// The two servers answer with different texts, so the body alone tells which way a request went.
TEST_F(HttpApiClientTest, UsesTheProxyTheEnvironmentNames) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    bool through_proxy;
  };
  StandIn platform;
  StandIn proxy;
  platform.on("POST", "/v1/plan", Reply{200, "\"direct\""});
  proxy.otherwise([](const testing::RecordedRequest&) { return Reply{200, "\"proxied\""}; });
  const Case cases[] = {
      {"HTTP_PROXY", {{"HTTP_PROXY", proxy.url()}}, true},
      {"lower case", {{"http_proxy", proxy.url()}}, true},
      {"ALL_PROXY", {{"ALL_PROXY", proxy.url()}}, true},
      {"HTTPS_PROXY only", {{"HTTPS_PROXY", proxy.url()}}, false},
      {"REQUEST_METHOD set", {{"HTTP_PROXY", proxy.url()}, {"REQUEST_METHOD", "POST"}}, false},
      {"NO_PROXY", {{"HTTP_PROXY", proxy.url()}, {"NO_PROXY", "127.0.0.1"}}, false},
  };
  for (const auto& c : cases) {
    // The proxy serves all the cases and its list keeps growing, so the count is compared with the
    // one before the call.
    std::size_t before = proxy.requests().size();
    auto answer = client(platform.url(), c.environment)->send_request("POST", "/v1/plan");
    ASSERT_TRUE(answer) << c.what << ": " << answer.error().text();
    EXPECT_EQ(answer->body, json::Value(c.through_proxy ? "proxied" : "direct")) << c.what;
    if (c.through_proxy) {
      ASSERT_EQ(proxy.requests().size(), before + 1) << c.what;
      // For plain http a proxy is sent the full URL as the request target, where a server is sent
      // just the path.
      EXPECT_EQ(proxy.requests().back().target, platform.url() + "/v1/plan") << c.what;
    }
  }
}

TEST_F(HttpApiClientTest, RefusesACertificateNoBuiltInRootVouchesFor) {
  StandIn platform(StandIn::Options{.tls = true});
  platform.on("POST", "/v1/plan", Reply{200, "{}"});
  auto answer = client(platform.url())->send_request("POST", "/v1/plan");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), AppError::Kind::Request);
  EXPECT_TRUE(answer.error().text().starts_with("/v1/plan: ")) << answer.error().text();
  EXPECT_NE(answer.error().text().find("certificate"), std::string::npos) << answer.error().text();
  // The TCP connection is made but the handshake fails, so at least one connection is counted
  // while no request, and so no token, arrives.
  EXPECT_GE(platform.connections(), 1u);
  EXPECT_TRUE(platform.requests().empty());
}

// The transport trusts the roots it is given and nothing else: the
// stand-in's own certificate opens it, another self-signed one or a text with
// no certificate does not.
TEST_F(HttpApiClientTest, TrustsExactlyTheRootsItWasGiven) {
  StandIn platform(StandIn::Options{.tls = true});
  StandIn other(StandIn::Options{.tls = true});
  platform.on("GET", "/v1/manifest", Reply{200, R"({"ok":true})"});
  const std::string own = platform.certificate_pem();
  const std::string foreign = other.certificate_pem();
  ASSERT_TRUE(own.starts_with("-----BEGIN CERTIFICATE-----")) << own;
  // The foreign certificate comes first, so the case passes only if reading goes on beyond the
  // first certificate in the text.
  const std::string both = foreign + own;
  struct Case {
    const char* what;
    std::string_view roots;
    bool trusted;
  };
  const Case cases[] = {
      {"its own certificate", own, true},
      {"among others", both, true},
      {"another certificate", foreign, false},
      {"no certificate", "not a certificate", false},
  };
  for (const auto& c : cases) {
    // Connections are pooled by the loop, whose trust they were opened with.
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    auto http = HttpTransport::create(**loop, ProxySettings{}, c.roots);
    ASSERT_TRUE(http) << c.what;
    HttpApiClient api(platform.url(), "key:secret", std::move(*http));
    // The platform is shared by the cases and its counters run on, so each case works with
    // differences from these starting values.
    const std::size_t connections = platform.connections();
    const std::size_t requests = platform.requests().size();
    // Repeating the request shows that a refusal stays a refusal, and gives a trusted connection
    // the chance to be reused.
    for (int i = 0; i < 3; ++i) {
      auto answer = api.send_request("GET", "/v1/manifest");
      ASSERT_EQ(answer.has_value(), c.trusted) << c.what << " " << i;
      if (c.trusted) {
        EXPECT_EQ(answer->body, json::Value(json::Value::Object{{"ok", true}})) << c.what;
      }
    }
    EXPECT_EQ(platform.requests().size() - requests, c.trusted ? 3u : 0u) << c.what;
    // The roots are read once, and a trusted connection is kept for reuse.
    if (c.trusted) {
      EXPECT_EQ(platform.connections() - connections, 1u) << c.what;
    }
  }
}

// curl keeps the store of a loop's first TLS connection for the ones after;
// each new connection must still be judged by its own transport's roots.
TEST_F(HttpApiClientTest, EachNewConnectionIsJudgedByItsTransportsRoots) {
  StandIn first(StandIn::Options{.tls = true});
  StandIn second(StandIn::Options{.tls = true});
  for (StandIn* platform : {&first, &second}) platform->on("GET", "/v1/manifest", Reply{200, "{}"});
  const std::string first_roots = first.certificate_pem();
  const std::string second_roots = second.certificate_pem();
  struct Case {
    const char* what;
    const StandIn& platform;
    std::string_view roots;
    bool trusted;
  };
  // The order matters. The first case makes the loop's first TLS connection with the first roots;
  // the second must be refused by those roots; the third must succeed with its own roots although
  // the loop began with others.
  const Case cases[] = {
      {"the first platform, its roots", first, first_roots, true},
      {"the second platform, the first's roots", second, first_roots, false},
      {"the second platform, its roots", second, second_roots, true},
  };
  for (const auto& c : cases) {
    // All three transports are made on the fixture's loop. A loop for each case would leave
    // nothing to carry over and the test would prove nothing.
    auto http = HttpTransport::create(*loop_, ProxySettings{}, c.roots);
    ASSERT_TRUE(http) << c.what;
    HttpApiClient api(c.platform.url(), "key:secret", std::move(*http));
    auto answer = api.send_request("GET", "/v1/manifest");
    EXPECT_EQ(answer.has_value(), c.trusted)
        << c.what << ": " << (answer ? "answered" : answer.error().text());
  }
  // One request each: the refused case reached the second platform with none.
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(second.requests().size(), 1u);
}

TEST_F(HttpApiClientTest, ReusesOneConnectionForEveryRequest) {
  StandIn platform;
  platform.on("GET", "/v1/applies/current", Reply{200, R"({"id":"a"})"});
  platform.on("PUT", "/store/abc", Reply{200, ""});
  auto api = client(platform.url());
  // Every round reads its answer to the end before the next begins, so a single connection is
  // enough for all of them.
  for (int i = 0; i < 1000; ++i) {
    auto answer = api->send_request("GET", "/v1/applies/current");
    ASSERT_TRUE(answer) << i << ": " << answer.error().text();
    ASSERT_EQ(answer->status, 200);
  }
  std::vector<std::uint8_t> archive(100, 7);
  // The ticket points at the same platform, so the upload should join the pooled connection: 1000
  // requests and one upload give 1001 on one connection.
  ASSERT_TRUE(api->upload_archive(ticket_to(platform, {}), archive));
  EXPECT_EQ(platform.requests().size(), 1001u);
  EXPECT_EQ(platform.connections(), 1u);
}

TEST_F(HttpApiClientTest, AnInterruptAbandonsTheTransferAndTheNextRequestWorks) {
  StandIn platform;
  // The reply is held back for 20 seconds and the test allows less than 5, so a transfer that
  // merely ran to its end would fail it.
  platform.on("POST", "/v1/slow", Reply{.status = 200, .body = "{}", .delay = 20s});
  platform.on("GET", "/v1/fast", Reply{200, "{}"});
  auto api = client(platform.url());
  auto channel = make_interrupt_channel();
  ASSERT_TRUE(channel);
  std::thread interrupter([&] {
    // Waits until the request has arrived, so that the interrupt meets a transfer under way and
    // not one still to start.
    platform.wait_for_requests(1, 5s);
    channel->sender.send();
  });
  auto start = std::chrono::steady_clock::now();
  auto answer = api->send_request("POST", "/v1/slow", nullptr, {}, channel->receiver);
  // Joined before the first assertion, because a failed ASSERT returns from the test and
  // destroying a joinable thread ends the program.
  interrupter.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "/v1/slow: interrupted");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // Once sent, the receiver stops every later transfer before it starts.
  ASSERT_FALSE(api->send_request("GET", "/v1/fast", nullptr, {}, channel->receiver));
  // Still one: the request made with the spent receiver did not reach the platform.
  EXPECT_EQ(platform.requests().size(), 1u);

  // This call passes no receiver, so the interrupt sent earlier does not touch it, and the
  // abandoned transfer must not disturb it.
  auto next = api->send_request("GET", "/v1/fast");
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(next->status, 200);
}

TEST_F(HttpApiClientTest, UploadSendsTheTicketsHeadersAndNothingOfItsOwn) {
  StandIn store;
  store.on("PUT", "/store/abc", Reply{200, "ignored"});
  auto api = client(store.url());
  // The bytes include 00 and FF, so a body treated as a C string or as text would arrive shortened
  // or changed.
  std::vector<std::uint8_t> archive{0x28, 0xb5, 0x2f, 0xfd, 0x00, 0xff};

  ASSERT_TRUE(api->upload_archive(ticket_to(store, {}), archive));
  ASSERT_TRUE(api->upload_archive(
      ticket_to(store, {{"x-b", "2"}, {"X-A", "1"}, {"x-a", "3"}, {"x-empty", ""}}), archive));

  auto requests = store.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/store/abc");
  EXPECT_EQ(requests[0].own_header_names(), (Names{"Accept"}));
  EXPECT_EQ(requests[0].body, std::string(archive.begin(), archive.end()));
  // The ticket's headers sit in a map ordered by byte value, which puts upper case before lower
  // case: X-A, x-a, x-b, x-empty.
  EXPECT_EQ(requests[1].own_header_names(), (Names{"Accept", "X-A", "x-a", "x-b", "x-empty"}));
  // The map holds X-A and x-a as two keys, while header names ignore case in HTTP, so both lines
  // count as x-a.
  EXPECT_EQ(requests[1].header_count("x-a"), 2u);
  // curl drops a header line that has nothing after its colon unless it is written in a special
  // form, so an empty value needs a check of its own.
  EXPECT_EQ(requests[1].header("x-empty"), "");
  // The upload goes to a URL the platform chose, perhaps on another host, and must not carry the
  // API token.
  EXPECT_EQ(requests[1].header_count("authorization"), 0u);

  // A large body would otherwise bring curl's "Expect: 100-continue".
  std::vector<std::uint8_t> large(2 << 20, 0x5a);
  ASSERT_TRUE(api->upload_archive(ticket_to(store, {}), large));
  json::Value big_body(std::string(2 << 20, 'x'));
  ASSERT_TRUE(api->send_request("PUT", "/store/abc", &big_body));
  requests = store.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].own_header_names(), (Names{"Accept"}));
  EXPECT_EQ(requests[2].body.size(), large.size());
  EXPECT_EQ(requests[3].own_header_names(), (Names{"Accept", "authorization", "content-type"}));
}

TEST_F(HttpApiClientTest, UploadFailuresNameTheSource) {
  struct Case {
    Reply reply;
    std::string error;
  };
  // 599 has no standard reason, so a placeholder text stands in its place, and the byte FF becomes
  // U+FFFD, which is EF BF BD in UTF-8. An empty body leaves the text ending in a colon and a
  // space. 304 is a complete answer outside 2xx, so it is reported by its status like the others.
  const Case cases[] = {
      {Reply{403, "denied"}, "uploading nixconfs/web: 403 Forbidden: denied"},
      {Reply{599, "x\xff"}, "uploading nixconfs/web: 599 <unknown status code>: x\xEF\xBF\xBD"},
      {Reply{500, ""}, "uploading nixconfs/web: 500 Internal Server Error: "},
      {Reply{304, ""}, "uploading nixconfs/web: 304 Not Modified: "},
  };
  StandIn store;
  // The endpoint is an address the test never needs: uploads go to the ticket's URL, so a
  // successful exchange shows that the endpoint is not consulted.
  auto api = client("http://127.0.0.1:1");
  std::vector<std::uint8_t> archive(10, 1);
  for (const auto& c : cases) {
    store.on("PUT", "/store/abc", c.reply);
    auto uploaded = api->upload_archive(ticket_to(store, {}), archive);
    ASSERT_FALSE(uploaded) << c.error;
    EXPECT_EQ(uploaded.error().kind(), AppError::Kind::Request);
    EXPECT_EQ(uploaded.error().text(), c.error);
  }
}

// The head arrives whole, the body breaks off: a request has then failed
// whatever its status, while an upload goes by the status alone and reads the
// lost body as empty.
TEST_F(HttpApiClientTest, ABodyThatBreaksOffAfterTheHead) {
  struct Case {
    bool upload;
    int status;
    std::string error;  // empty: success; ending in ": ": the path's prefix
  };
  const Case cases[] = {
      {false, 200, "/v1/x: "},
      {false, 503, "/v1/x: "},
      {true, 201, ""},
      {true, 403, "uploading nixconfs/web: 403 Forbidden: "},
  };
  StandIn platform;
  auto api = client(platform.url());
  const std::vector<std::uint8_t> archive(5, 1);
  for (const auto& c : cases) {
    // The stated length of 12 is the true size of the body, so the cut alone makes the answer
    // incomplete.
    Reply reply{c.status, R"({"code":"x"})", {{"Content-Length", "12"}}};
    // Places the cut four bytes into the body: the head and its status arrive whole, and 8 of the
    // 12 bytes are missing.
    reply.cut_after = testing::format_reply(reply, true).size() + 4;
    platform.on(c.upload ? "PUT" : "GET", c.upload ? "/store/abc" : "/v1/x", reply);
    // A default-made expected<void> counts as success, so a request that wrongly succeeds leaves
    // it so and fails the ASSERT_FALSE below.
    std::expected<void, AppError> outcome;
    if (c.upload) {
      outcome = api->upload_archive(ticket_to(platform, {}), archive);
    } else if (auto answer = api->send_request("GET", "/v1/x"); !answer) {
      outcome = std::unexpected(std::move(answer.error()));
    }
    const std::string label = (c.upload ? "upload " : "request ") + std::to_string(c.status);
    if (c.error.empty()) {
      EXPECT_TRUE(outcome) << label << ": " << outcome.error().text();
      continue;
    }
    ASSERT_FALSE(outcome) << label;
    EXPECT_EQ(outcome.error().kind(), AppError::Kind::Request) << label;
    if (c.upload) {
      // The text ends right after the reason, which shows that the four bytes that did arrive were
      // thrown away and not quoted.
      EXPECT_EQ(outcome.error().text(), c.error) << label;
    } else {
      EXPECT_TRUE(outcome.error().text().starts_with(c.error)) << outcome.error().text();
      // For a request the wording after the prefix is left open, but there must be some.
      EXPECT_GT(outcome.error().text().size(), c.error.size()) << label;
    }
  }
}

TEST_F(HttpApiClientTest, UploadRefusesWhatItCannotSend) {
  StandIn store;
  auto api = client("http://127.0.0.1:1");
  std::vector<std::uint8_t> archive(3, 0);
  struct Case {
    Ticket ticket;
    std::string error;
  };
  // The method check comes first and names no source; the header errors do. A line break in a
  // value would otherwise begin a second header, x-b, on the wire.
  const Case cases[] = {
      {{"src", store.url() + "/s", "P UT", {}}, "invalid HTTP method"},
      {{"src", store.url() + "/s", "PUT", {{"bad name", "1"}}},
       "uploading src: invalid HTTP header name"},
      {{"src", store.url() + "/s", "PUT", {{"x-a", "1\r\nx-b: 2"}}},
       "uploading src: invalid HTTP header value"},
  };
  for (const auto& c : cases) {
    auto uploaded = api->upload_archive(c.ticket, archive);
    ASSERT_FALSE(uploaded) << c.error;
    EXPECT_EQ(uploaded.error().text(), c.error);
  }
  // Checked before the drop case below, which does open a connection to this store.
  EXPECT_EQ(store.connections(), 0u);

  // The first URL has no scheme or host, the second a scheme that is not HTTP; both are turned
  // down, with the source named in the error.
  for (const std::string& url : {std::string("/relative"), std::string("ftp://127.0.0.1/x")}) {
    auto uploaded = api->upload_archive({"src", url, "PUT", {}}, archive);
    ASSERT_FALSE(uploaded) << url;
    EXPECT_TRUE(uploaded.error().text().starts_with("uploading src: ")) << uploaded.error().text();
  }
  store.on("PUT", "/s", Reply{.drop = true});
  auto dropped = api->upload_archive({"src", store.url() + "/s", "PUT", {}}, archive);
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().text().starts_with("uploading src: ")) << dropped.error().text();
  // With no answer the status is 0. Finding "<unknown" would mean that this 0 had been reported as
  // if the store had sent it.
  EXPECT_EQ(dropped.error().text().find("<unknown"), std::string::npos);
}

}  // namespace
}  // namespace tarnhold
