/*
 * Checks call_api and the platform requests against a scripted client, without a network. A test
 * queues answers with answer() or fail(), calls the request functions, and then compares the
 * returned value or error text, or the requests logged in sent. Answers are used up in the order
 * queued, one per request, so the script must follow the order of the calls. The expected JSON
 * bodies are compact text and are compared exactly.
 */
#include "client/platform_requests.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "client/api_client.hpp"
#include "json/text_reader.hpp"
#include "json/write.hpp"
#include "manifest/manifest_json_write.hpp"

namespace tarnhold {
namespace {

// An ApiClient that answers from a script and keeps what it was asked.
class ScriptedClient final : public ApiClient {
 public:
  // Owns copies of what was sent, because the arguments are views that may point at a caller's
  // local, such as the path built inside a request function.
  struct Sent {
    std::string method;
    std::string path;
    // Empty when the request had no body at all, which differs from an empty string.
    std::optional<std::string> body;  // compact JSON
    std::optional<std::string> apply;
  };
  using ApiClient::send_request;
  using ApiClient::upload_archive;

  // Text that does not parse as JSON, including "", is queued as a default Value, so a test can
  // script an answer with no usable body.
  void answer(std::uint16_t status, std::string_view body) {
    auto value = json::parse(body);
    script_.push_back(ApiResponse{status, value ? std::move(*value) : json::Value()});
  }
  // Queues a failure in place of an answer: no status exists, and the error's kind is Request.
  void fail(std::string text) {
    script_.push_back(std::unexpected(AppError::request(std::move(text))));
  }

  std::expected<ApiResponse, AppError> send_request(std::string_view method, std::string_view path,
                                                    RequestBody body,
                                                    std::optional<std::string_view> apply,
                                                    const InterruptReceiver&) override {
    std::string written;
    // Logged before the script is consulted, so a request with no answer queued still shows up in
    // sent.
    sent.push_back({std::string(method), std::string(path),
                    body ? std::optional(std::string(body.text(written))) : std::nullopt,
                    apply ? std::optional(std::string(*apply)) : std::nullopt});
    // One call too many gets an error of its own instead of reading an empty queue.
    if (script_.empty()) return std::unexpected(AppError::message("nothing scripted"));
    auto next = std::move(script_.front());
    script_.pop_front();
    return next;
  }
  // Required by the interface; a call marks the running test as failed even though it returns
  // success.
  std::expected<void, AppError> upload_archive(const Ticket&, std::span<const std::uint8_t>,
                                               const InterruptReceiver&) override {
    ADD_FAILURE() << "no request here uploads";
    return {};
  }

  std::vector<Sent> sent;

 private:
  std::deque<std::expected<ApiResponse, AppError>> script_;
};

// Statuses 200 to 299 succeed and hand back the body; others become an Api error reading "METHOD
// path: status code: detail". The cases sit on both edges, 199 and 300 failing and 299 passing. A
// code that is not a string, or a body that is not an object, leaves its part empty but keeps the
// separators, as in "500 : ".
TEST(CallApi, JudgesTheStatus) {
  struct Case {
    std::uint16_t status;
    std::string_view body;
    std::string_view error;  // empty: success
  };
  const Case cases[] = {
      {200, R"({"a":1})", ""},
      {299, "", ""},
      {409, R"({"code":"conflict","detail":"busy","x":1})", "PUT /v1/x: 409 conflict: busy"},
      {502, "", "PUT /v1/x: 502 : "},
      {500, R"({"code":5})", "PUT /v1/x: 500 : "},
      {404, R"(["code","detail"])", "PUT /v1/x: 404 : "},
      {199, R"({"detail":"early"})", "PUT /v1/x: 199 : early"},
      {300, R"({"code":"moved"})", "PUT /v1/x: 300 moved: "},
  };
  for (const auto& c : cases) {
    ScriptedClient client;
    client.answer(c.status, c.body);
    auto answer = call_api(client, "PUT", "/v1/x");
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << c.status << ": " << answer.error().text();
      // Parsed the same way as in answer(), so the empty body of the 299 case is compared with a
      // default Value.
      auto expected = json::parse(c.body);
      EXPECT_EQ(*answer, expected ? *expected : json::Value());
      continue;
    }
    ASSERT_FALSE(answer) << c.status;
    EXPECT_EQ(answer.error().kind(), AppError::Kind::Api);
    EXPECT_EQ(answer.error().text(), c.error);
    EXPECT_EQ(answer.error().api_failure()->status, c.status);
  }

  // A failure that never became an answer passes through with its kind and text unchanged, with no
  // method or status put in front.
  ScriptedClient unreachable;
  unreachable.fail("/v1/x: Connection refused");
  auto failed = call_api(unreachable, "GET", "/v1/x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Request);
  EXPECT_EQ(failed.error().text(), "/v1/x: Connection refused");
}

TEST(PlatformRequests, SendTheirMethodsPathsBodiesAndHeaders) {
  ScriptedClient client;
  // The slash and question mark would alter the path if left bare, so this id shows that the path
  // is encoded while the header is not.
  const Started started{"a/1?", 7, 0, {}};
  Manifest manifest;
  manifest.roles["r"] = Role{};
  // The same allowance twice, to show that duplicates reach the body.
  const std::vector<std::string> allow{"data-loss:vms/x", "data-loss:vms/x"};

  client.answer(200, R"({"steps":[]})");
  ASSERT_TRUE(request_plan(client, manifest));
  client.answer(200, R"({"source":"s","url":"u","method":"PUT","headers":{}})");
  ASSERT_TRUE(request_upload_ticket(client, SourceKind::Nixconf, "web", "ad", 12, "cd"));
  client.answer(200, R"({"source":"s","url":"u","method":"PUT","headers":{}})");
  ASSERT_TRUE(request_upload_ticket(client, SourceKind::Function, "../x", "ad", 0, "cd"));
  client.answer(200, R"({"id":"a1","fence":1,"expires_at":0,"plan":{"steps":[]}})");
  ASSERT_TRUE(start_apply(client, manifest, allow));
  client.answer(200, "");
  ASSERT_TRUE(renew_apply(client, started));
  client.answer(204, "");
  ASSERT_TRUE(finish_apply(client, started));
  // The release succeeds on its status alone, so a body that is not JSON does no harm.
  client.answer(200, "not json");
  ASSERT_TRUE(release_apply(client, "a1"));
  client.answer(200, R"({"manifest":{}})");
  ASSERT_TRUE(get_export(client));
  // This checks just that a 404 is no error here; the optional inside is empty.
  client.answer(404, "");
  ASSERT_TRUE(get_current_apply(client));

  using Sent = ScriptedClient::Sent;
  const std::string manifest_json = R"({"roles":{"r":{}}})";
  // Listed in the order of the calls above, since the comparison goes by index. An empty {} for
  // body or apply means none was sent.
  const Sent expected[] = {
      {"POST", "/v1/plan", manifest_json, {}},
      {"POST", "/v1/nixconfs/web/uploads", R"({"sha256":"ad","size":12,"source":"cd"})", {}},
      {"POST", "/v1/functions/..%2Fx/uploads", R"({"sha256":"ad","size":0,"source":"cd"})", {}},
      {"POST",
       "/v1/applies",
       R"({"allow":["data-loss:vms/x","data-loss:vms/x"],"manifest":)" + manifest_json + "}",
       {}},
      {"POST", "/v1/applies/a%2F1%3F/renew", {}, "a/1?:7"},
      {"POST", "/v1/applies/a%2F1%3F/finish", {}, "a/1?:7"},
      {"DELETE", "/v1/applies/a1", {}, {}},
      {"GET", "/v1/manifest", {}, {}},
      {"GET", "/v1/applies/current", {}, {}},
  };
  // Asserted first, so that the loop cannot run past the end of expected.
  ASSERT_EQ(client.sent.size(), std::size(expected));
  for (std::size_t i = 0; i < client.sent.size(); ++i) {
    EXPECT_EQ(client.sent[i].method, expected[i].method) << i;
    EXPECT_EQ(client.sent[i].path, expected[i].path) << i;
    EXPECT_EQ(client.sent[i].body, expected[i].body) << i;
    EXPECT_EQ(client.sent[i].apply, expected[i].apply) << i;
  }
}

// The lock request's body, written around the manifest's text, is the
// compact text of the value it stands for.
TEST(PlatformRequests, LockBodyIsTheCompactTextOfItsValue) {
  Manifest manifest;
  // The quote in the name has to be escaped once when the manifest is written and not again when
  // its text is spliced into the lock body.
  manifest.vms["w\"eb"] = Vm{.nixconf = "n", .role = "r", .ports = {80}};
  // Keys given out of byte order and a control character, so key order and escaping must agree
  // between both ways of writing.
  manifest.buckets["b"] = Bucket{.policy = json::Value::Object{{"z", 1}, {"a", "\x01"}}};
  const ManifestBody body(manifest);
  // No allowance, one with a quote, and several with a backslash and a newline cover the array's
  // commas and escapes.
  const std::vector<std::vector<std::string>> allows = {
      {}, {"data-loss:vms/w\"eb"}, {"b", "a\\", "\n"}};
  for (const auto& allow : allows) {
    ScriptedClient client;
    client.answer(200, R"({"id":"a1","fence":1,"expires_at":0,"plan":{"steps":[]}})");
    ASSERT_TRUE(start_apply(client, body, allow));
    // The reference body is built as a JSON value and written whole, independently of the
    // piecewise writing in start_apply.
    json::Value::Object expected;
    expected.emplace("allow", json::Value::Array(allow.begin(), allow.end()));
    expected.emplace("manifest", manifest_to_value(manifest));
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sent[0].body, json::to_compact_text(json::Value(std::move(expected))));
  }
}

TEST(PlatformRequests, DecodeTheirAnswersUnderTheirContexts) {
  ScriptedClient client;
  const Started started{"a1", 1, 0, {}};
  // One null for each of the five decoding requests below. Status 200 gets it past call_api, so
  // the failure comes from the decoder and carries its context.
  for (int i = 0; i < 5; ++i) client.answer(200, "null");
  EXPECT_EQ(request_plan(client, {}).error().text(),
            "the plan: invalid type: null, expected struct Plan");
  EXPECT_EQ(request_upload_ticket(client, SourceKind::Nixconf, "n", "a", 1, "c").error().text(),
            "an upload ticket: invalid type: null, expected struct Ticket");
  EXPECT_EQ(start_apply(client, {}, {}).error().text(),
            "the apply: invalid type: null, expected struct Started");
  EXPECT_EQ(get_current_apply(client).error().text(),
            "the current apply: invalid type: null, expected struct Current");
  EXPECT_EQ(get_export(client).error().text(),
            "the export: invalid type: null, expected struct Export");

  // A refusal by status is reported with method and path instead of the decoder's context, because
  // decoding is never reached.
  client.answer(409, R"({"code":"project_locked","detail":"held"})");
  auto locked = start_apply(client, {}, {});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().text(), "POST /v1/applies: 409 project_locked: held");
  client.answer(500, "");
  EXPECT_EQ(renew_apply(client, started).error().text(), "POST /v1/applies/a1/renew: 500 : ");
}

TEST(PlatformRequests, NotFoundIsAnOutcomeOnlyForTheLookUpAndTheRelease) {
  ScriptedClient client;
  client.answer(404, R"({"code":"not_found"})");
  auto none = get_current_apply(client);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  client.answer(404, "");
  auto ended = release_apply(client, "a1");
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended);

  // Statuses other than 404 stay errors for the release as well.
  client.answer(403, R"({"code":"denied","detail":"no"})");
  auto refused = release_apply(client, "a1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "DELETE /v1/applies/a1: 403 denied: no");

  // The same 404 is an error for the export, which has no "nothing there" result.
  client.answer(404, "");
  EXPECT_EQ(get_export(client).error().text(), "GET /v1/manifest: 404 : ");

  client.answer(500, "");
  EXPECT_EQ(get_current_apply(client).error().text(), "GET /v1/applies/current: 500 : ");
}

TEST(PlatformRequests, CurrentApplyIsDescribedAgainstTheWallClock) {
  ScriptedClient client;
  // Both times are 0: the age then equals the wall clock itself, and a lease that ended long ago
  // must read "0s", not a negative time.
  client.answer(200,
                R"({"id":"a9","holder":"ann","started_at":0,"expires_at":0,"made":2,"calls":5})");
  auto current = get_current_apply(client);
  ASSERT_TRUE(current) << current.error().text();
  ASSERT_TRUE(current->has_value());
  EXPECT_EQ((*current)->id, "a9");
  const std::string& text = (*current)->description;
  // The age changes from run to run, so the text is matched by its fixed start and end, and the
  // number in between is read separately.
  const std::string prefix = "apply a9 by ann started ";
  ASSERT_TRUE(text.starts_with(prefix)) << text;
  EXPECT_TRUE(text.ends_with("m ago and made 2 of its 5 calls; its lease runs out in 0s")) << text;
  // Started at the epoch: its age in hours is the wall clock's, past 2023.
  const std::int64_t hours = std::stoll(text.substr(prefix.size()));
  // The bound works out to 464592 hours; a clock mistakenly read in seconds would fall far below
  // it.
  EXPECT_GE(hours, 1'672'531'200'000 / 3'600'000) << text;
}

TEST(ApplyHeaderValue, IsIdColonFence) {
  // The largest 64-bit unsigned value must be printed in full, which a signed or floating-point
  // conversion would spoil.
  EXPECT_EQ(apply_header_value(Started{"a1", 18446744073709551615u, 0, {}}),
            "a1:18446744073709551615");
  // An empty id is not rejected; the colon still stands.
  EXPECT_EQ(apply_header_value(Started{"", 0, 0, {}}), ":0");
}

}  // namespace
}  // namespace tarnhold
