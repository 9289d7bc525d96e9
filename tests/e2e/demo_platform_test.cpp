/*
 * Asks the demo platform's HTTP API through plain calls to handle() and checks the status and body
 * that come back. The fixture holds one platform and the clock it reads, and gtest builds it anew
 * for each test, so ids and fences start again at apply-1:1. A full run goes in a fixed order: a
 * ticket, the upload it allows, the lock, steps and renewals that carry the lock's id and fence in
 * the corvane-apply header, then the finish. The tests walk that path and then leave it at single
 * points, to pin down which status and code each wrong turn gets.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "json/text_reader.hpp"
#include "json/write.hpp"
#include "support/demo_platform.hpp"
#include "support/source_digest.hpp"

namespace tarnhold::testing {
namespace {

// Shaped like a SHA-256 digest but not the digest of kArchive: a ticket request carries both, so a
// mix-up of the source's name and the archive's checksum would show.
const std::string kSource(64, 'c');
const std::string kArchive = "the archive's bytes";

// A platform with a clock the test moves, asked directly, without sockets.
class DemoPlatformTest : public ::testing::Test {
 protected:
  // Milliseconds. The platform reads this member through the lambda below, so a test moves time by
  // adding to it. It stays declared before the platform so that it has its value before the
  // platform is built.
  std::int64_t now = 1'700'000'000'000;
  DemoPlatform platform{{.base_url = "http://demo.test", .now_ms = [this] { return now; }}};

  // Without explicit headers the caller is alice, the name that later shows as the lock's holder.
  // Passing {} sends no headers at all.
  Reply send(std::string method, std::string path, std::string body = "",
             std::vector<Header> headers = {{"authorization", "Bearer alice:secret"}}) {
    RecordedRequest request;
    request.method = std::move(method);
    request.target = std::move(path);
    request.version = "HTTP/1.1";
    request.headers = std::move(headers);
    request.body = std::move(body);
    return platform.handle(request);
  }
  // `apply` is the "id:fence" text that lock() returns. An empty string still sends the header,
  // with an empty value. The body is empty for steps, renewals and finishes alike.
  Reply as_apply(std::string method, std::string path, const std::string& apply) {
    return send(std::move(method), std::move(path), "",
                {{"authorization", "Bearer alice:secret"}, {"corvane-apply", apply}});
  }

  // An unreadable body is recorded as a failure but does not stop the test; the caller goes on
  // with a default value.
  static json::Value body_of(const Reply& reply) {
    auto value = json::parse(reply.body);
    EXPECT_TRUE(value) << reply.body;
    return value ? std::move(*value) : json::Value();
  }
  // An answer without a string `code` gives "", so a comparison fails with a message instead of
  // following a null pointer.
  static std::string code_of(const Reply& reply) {
    json::Value body = body_of(reply);
    const json::Value* code = body.find("code");
    return code && code->if_string() ? *code->if_string() : "";
  }

  // Ticket, then upload, as the client does; gives the upload's answer.
  Reply upload(std::string_view bytes, std::optional<std::string> ticket_header = {}) {
    // The ticket announces the digest and size of kArchive whatever `bytes` holds. That is how a
    // caller gets an upload that contradicts its ticket.
    Reply ticket = send("POST", "/v1/nixconfs/web/uploads",
                        fmt::format(R"({{"sha256":"{}","size":{},"source":"{}"}})",
                                    sha256_hex(kArchive), kArchive.size(), kSource));
    EXPECT_EQ(ticket.status, 200) << ticket.body;
    json::Value answer = body_of(ticket);
    std::string header = *answer.find("headers")->find("x-upload-ticket")->if_string();
    // These headers replace the default ones, so no bearer token goes along and the ticket alone
    // has to admit the upload.
    return send("PUT", "/storage/" + sha256_hex(kArchive), std::string(bytes),
                {{"x-upload-ticket", ticket_header.value_or(header)}});
  }

  // Both arguments are pasted in as raw JSON: `allow` must be quoted strings separated by commas,
  // or empty. The manifest "{}" alone gives {"allow":[],"manifest":{}}.
  static std::string lock_body(std::string_view manifest, std::string_view allow = "") {
    return fmt::format(R"({{"allow":[{}],"manifest":{}}})", allow, manifest);
  }
  // Takes the lock on `manifest`; gives "id:fence".
  std::string lock(std::string_view manifest, std::string_view allow = "") {
    Reply started = send("POST", "/v1/applies", lock_body(manifest, allow));
    EXPECT_EQ(started.status, 200) << started.body;
    json::Value answer = body_of(started);
    // The first lock of a test gives "apply-1:1", which as_apply() sends unchanged.
    return fmt::format("{}:{}", *answer.find("id")->if_string(), *answer.find("fence")->if_u64());
  }
};

// Kept compact because a later test compares it, character for character, with the compact text of
// the exported manifest.
constexpr std::string_view kDisk = R"({"disks":{"data":{"size_gib":20}}})";

TEST_F(DemoPlatformTest, TheApiWantsABearerTokenAndUploadsTheirTicket) {
  // No header, an empty token and another scheme are all refused alike with 401.
  for (auto headers : std::vector<std::vector<Header>>{
           {}, {{"authorization", "Bearer "}}, {{"authorization", "Basic abc"}}}) {
    EXPECT_EQ(send("GET", "/v1/manifest", "", headers).status, 401);
  }
  EXPECT_EQ(send("GET", "/v1/manifest").status, 200);
  EXPECT_EQ(upload(kArchive).status, 200) << "the upload carried no token";
  EXPECT_EQ(send("GET", "/v1/elsewhere").status, 404);
  // A known path with an unsupported method answers 404, the same as an unknown path, and not 405.
  EXPECT_EQ(send("PATCH", "/v1/plan").status, 404);
}

TEST_F(DemoPlatformTest, AnUploadedSourceIsNoLongerMissing) {
  std::string manifest =
      fmt::format(R"({{"nixconfs":{{"web":{{"source":"{}","attr":"web"}}}}}})", kSource);
  // The compact text of the plan's missing sources, empty when there are none.
  auto missing = [&] {
    // The plan is asked for again at each call, so the result follows what has been uploaded so
    // far.
    json::Value plan = body_of(send("POST", "/v1/plan", manifest));
    const json::Value* sources = plan.find("missing_sources");
    return sources ? json::to_compact_text(*sources) : "";
  };
  EXPECT_EQ(missing(), fmt::format(R"(["{}"])", kSource));

  Reply ticket = send("POST", "/v1/nixconfs/web/uploads",
                      fmt::format(R"({{"sha256":"{}","size":{},"source":"{}"}})",
                                  sha256_hex(kArchive), kArchive.size(), kSource));
  json::Value answer = body_of(ticket);
  // The storage path is named by the archive's checksum, while the label below shows the first
  // twelve characters of the source.
  EXPECT_EQ(*answer.find("url")->if_string(), "http://demo.test/storage/" + sha256_hex(kArchive));
  EXPECT_EQ(*answer.find("method")->if_string(), "PUT");
  EXPECT_EQ(*answer.find("source")->if_string(), "nixconf web (cccccccccccc)");
  EXPECT_EQ(*answer.find("headers")->find("content-type")->if_string(), "application/zstd");
  EXPECT_NE(missing(), "") << "a ticket alone uploads nothing";

  // upload() asks for a ticket of its own; the one taken above stays unused.
  EXPECT_EQ(upload(kArchive).status, 200);
  EXPECT_EQ(missing(), "");
}

TEST_F(DemoPlatformTest, AnUploadMustBeWhatItsTicketAnnounced) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> ticket;
    int status;
  };
  // Equal length gets past a size check, so only the digest can refuse the first case. The second
  // sends 18 bytes where 19 were announced. The third has the right bytes but not the right
  // ticket, hence 403 and not 400.
  const Case cases[] = {
      {"other bytes of the same length", std::string(kArchive.size(), 'x'), {}, 400},
      {"a cut archive", kArchive.substr(1), {}, 400},
      {"another ticket", kArchive, "upload-999", 403},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upload(c.bytes, c.ticket).status, c.status) << c.what;
    // A refused upload must leave the source missing. The plan calls the nixconf "w" although the
    // ticket was for "web": what counts is the source, not the name. The cases share one platform,
    // so an upload wrongly kept would fail the later cases too.
    EXPECT_NE(body_of(send("POST", "/v1/plan",
                           fmt::format(R"({{"nixconfs":{{"w":{{"source":"{}","attr":"a"}}}}}})",
                                       kSource)))
                  .find("missing_sources"),
              nullptr)
        << c.what;
  }
  EXPECT_EQ(send("PUT", "/storage/" + std::string(64, 'd'), kArchive, {}).status, 404)
      << "no ticket names it";
}

TEST_F(DemoPlatformTest, RequestsThatDoNotReadAreRefused) {
  struct Case {
    const char* path;
    std::string body;
    int status;
    const char* code;
  };
  // The codes tell how far reading got: text that is not JSON, a request of the wrong shape, or a
  // manifest that does not hold up. An apply without `allow` is an invalid request, but one with
  // `allow` and no manifest is an invalid manifest.
  const Case cases[] = {
      {"/v1/plan", "", 400, "invalid_json"},
      {"/v1/plan", R"({"vms":{"web":{"role":"r"}}})", 400, "invalid_manifest"},
      {"/v1/plan", R"({"nixconfs":{"web":{"source":"./web","attr":"a"}}})", 400,
       "invalid_manifest"},
      {"/v1/applies", R"({"manifest":{}})", 400, "invalid_request"},
      {"/v1/applies", R"({"allow":[1],"manifest":{}})", 400, "invalid_request"},
      {"/v1/applies", R"({"allow":[]})", 400, "invalid_manifest"},
      {"/v1/nixconfs/web/uploads", R"({"sha256":"x","size":1,"source":"y"})", 400,
       "invalid_request"},
  };
  for (const auto& c : cases) {
    Reply reply = send("POST", c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(code_of(reply), c.code) << c.path << " " << c.body;
  }
}

TEST_F(DemoPlatformTest, AFinishedApplyIsWhatTheProjectIs) {
  Reply started = send("POST", "/v1/applies", lock_body(kDisk));
  ASSERT_EQ(started.status, 200) << started.body;
  json::Value answer = body_of(started);
  EXPECT_EQ(*answer.find("id")->if_string(), "apply-1");
  EXPECT_EQ(*answer.find("fence")->if_u64(), 1u);
  // The lease is 300'000 ms, five minutes: a start at 1'700'000'000'000 expires at
  // 1'700'000'300'000.
  EXPECT_EQ(*answer.find("expires_at")->if_u64(), static_cast<std::uint64_t>(now + 300'000));
  EXPECT_EQ(answer.find("plan")->find("steps")->if_array()->size(), 1u);

  EXPECT_EQ(as_apply("PUT", "/v1/disks/data", "apply-1:1").status, 200);
  // Without this second the renewal would give the same expiry as the start, and the test could
  // not tell that it did anything.
  now += 1000;
  Reply current = send("GET", "/v1/applies/current");
  // `calls` is 1 for the plan's single step and `made` is 1 for the PUT above. The clock has moved
  // since, so now - 1000 is the moment of the start.
  EXPECT_EQ(current.body,
            fmt::format(R"({{"calls":1,"expires_at":{},"holder":"alice","id":"apply-1",)"
                        R"("made":1,"started_at":{}}})",
                        now - 1000 + 300'000, now - 1000));

  Reply renewed = as_apply("POST", "/v1/applies/apply-1/renew", "apply-1:1");
  EXPECT_EQ(renewed.body, fmt::format(R"({{"expires_at":{}}})", now + 300'000));
  EXPECT_EQ(body_of(send("GET", "/v1/manifest")).find("manifest")->if_object()->size(), 0u)
      << "nothing is applied before the finish";

  // The finish is what turns the locked manifest into the project's state; it also gives up the
  // lock, so there is no current apply afterwards and the same manifest plans no steps.
  EXPECT_EQ(as_apply("POST", "/v1/applies/apply-1/finish", "apply-1:1").status, 200);
  json::Value exported = body_of(send("GET", "/v1/manifest"));
  EXPECT_EQ(json::to_compact_text(*exported.find("manifest")), kDisk);
  EXPECT_EQ(exported.find("notes")->if_array()->size(), 1u);
  EXPECT_EQ(send("GET", "/v1/applies/current").status, 404);
  EXPECT_EQ(send("POST", "/v1/plan", std::string(kDisk)).body, R"({"steps":[]})");
}

TEST_F(DemoPlatformTest, OneApplyHoldsTheLockUntilReleasedOrItsLeaseRunsOut) {
  std::string first = lock(kDisk);
  // The same user asks again and is still refused: the lock belongs to one apply, not to a person.
  Reply refused = send("POST", "/v1/applies", lock_body("{}"));
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(code_of(refused), "project_locked");

  EXPECT_EQ(send("DELETE", "/v1/applies/apply-1").status, 200);
  EXPECT_EQ(send("DELETE", "/v1/applies/apply-1").status, 404) << "released already";
  EXPECT_EQ(as_apply("PUT", "/v1/disks/data", first).status, 409)
      << "the released apply's executor stops at its next call";

  std::string second = lock(kDisk);
  // The refused start in between used up no number, and the release did not give one back.
  EXPECT_EQ(second, "apply-2:2");
  // The lease's end is exclusive: it still holds at 299'999 ms and is gone at 300'000 ms.
  now += 300'000 - 1;
  EXPECT_EQ(send("GET", "/v1/applies/current").status, 200);
  now += 1;
  EXPECT_EQ(send("GET", "/v1/applies/current").status, 404) << "the lease ran out";
  // A finish names its apply in the path, so a lapsed one is not found (404), whereas a step with
  // a stale header conflicts (409).
  EXPECT_EQ(as_apply("POST", "/v1/applies/apply-2/finish", second).status, 404);
  EXPECT_EQ(lock(kDisk), "apply-3:3");
}

TEST_F(DemoPlatformTest, OnlyTheHoldersHeaderCarriesItsCalls) {
  std::string held = lock(kDisk);
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    std::string header;
    int status;
  };
  // The rows run in order under one lock. A path that names another apply, or no known section, is
  // 404; a good path whose header is not the holder's is 409.
  const Case cases[] = {
      {"a step without the header", "PUT", "/v1/disks/data", "", 409},
      {"a step with an old fence", "PUT", "/v1/disks/data", "apply-1:0", 409},
      {"a renewal of another apply", "POST", "/v1/applies/apply-7/renew", held, 404},
      {"a renewal with another apply's header", "POST", "/v1/applies/apply-1/renew", "apply-7:1",
       409},
      {"a finish without the header", "POST", "/v1/applies/apply-1/finish", "", 409},
      {"a call on no section", "PUT", "/v1/applies/x", held, 404},
      {"a name with a malformed escape", "PUT", "/v1/buckets/a%2", held, 404},
      {"the holder's step", "DELETE", "/v1/buckets/logs", held, 200},
      {"the holder's renewal", "POST", "/v1/applies/apply-1/renew", held, 200},
  };
  for (const auto& c : cases)
    EXPECT_EQ(as_apply(c.method, c.path, c.header).status, c.status) << c.what;
  // Only the accepted DELETE counts as made; refused steps and renewals leave the number alone.
  EXPECT_EQ(*body_of(send("GET", "/v1/applies/current")).find("made")->if_u64(), 1u);

  // A name is one segment, whatever it holds once decoded.
  ASSERT_EQ(as_apply("PUT", "/v1/nixconfs/a%2Fb%3F", held).status, 200);
  // The bare ? starts a query, so this asks for "a/b" and finds nothing. The next line escapes it
  // and reaches "a/b?", with lower-case hex digits where the PUT had upper-case ones.
  EXPECT_EQ(send("GET", "/v1/nixconfs/a%2fb?").status, 404);
  EXPECT_EQ(send("GET", "/v1/nixconfs/a%2fb%3f").status, 200);
}

TEST_F(DemoPlatformTest, TheLockHoldsTheClientToThePlan) {
  constexpr std::string_view manifest =
      R"({"domains":{"www":{"vm":"web","port":443}},"roles":{"web":{"policies":["p"]}}})";
  // One of the two needed allowances is given, so the detail names only the other.
  Reply refused = send("POST", "/v1/applies", lock_body(manifest, R"("access-change:role/web")"));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(*body_of(refused).find("detail")->if_string(),
            "the plan needs --allow endpoint-change:domain/www");
  EXPECT_EQ(send("GET", "/v1/applies/current").status, 404);
  lock(manifest, R"("endpoint-change:domain/www","access-change:role/web")");

  // The refused start took no id: the lock just granted is apply-1, and apply-2 does not exist.
  ASSERT_EQ(send("DELETE", "/v1/applies/apply-2").status, 404);
  ASSERT_EQ(send("DELETE", "/v1/applies/apply-1").status, 200);
  // The lock is free again here, so this 409 comes from the source that was never uploaded; the
  // code tells it from project_locked.
  Reply unsourced = send(
      "POST", "/v1/applies",
      lock_body(fmt::format(R"({{"nixconfs":{{"web":{{"source":"{}","attr":"a"}}}}}})", kSource)));
  EXPECT_EQ(unsourced.status, 409);
  EXPECT_EQ(code_of(unsourced), "sources_missing");
}

TEST_F(DemoPlatformTest, ABuildIsReadyAfterAPollThatSawItBuilding) {
  // Needed first, since a lock on a manifest with a missing source is refused.
  ASSERT_EQ(upload(kArchive).status, 200);
  std::string held =
      lock(fmt::format(R"({{"nixconfs":{{"web":{{"source":"{}","attr":"a"}}}}}})", kSource));
  EXPECT_EQ(send("GET", "/v1/nixconfs/web").status, 404) << "nothing built yet";
  ASSERT_EQ(as_apply("PUT", "/v1/nixconfs/web", held).status, 200);
  // Reading changes the state: the first GET reports "building" and the next one "ready", without
  // the clock moving.
  EXPECT_EQ(send("GET", "/v1/nixconfs/web").body, R"({"revisions":[{"n":1,"status":"building"}]})");
  EXPECT_EQ(send("GET", "/v1/nixconfs/web").body, R"({"revisions":[{"n":1,"status":"ready"}]})");
  ASSERT_EQ(as_apply("PUT", "/v1/nixconfs/web", held).status, 200);
  // A second PUT adds revision 2 and leaves revision 1 ready.
  EXPECT_EQ(send("GET", "/v1/nixconfs/web").body,
            R"({"revisions":[{"n":1,"status":"ready"},{"n":2,"status":"building"}]})");

  ASSERT_EQ(as_apply("PUT", "/v1/functions/f", held).status, 200);
  // The discarded answer is the poll that sees the deployment building; without it the next GET
  // would not say ready.
  send("GET", "/v1/functions/f");
  EXPECT_EQ(send("GET", "/v1/functions/f").body, R"({"deployments":[{"n":1,"status":"ready"}]})");
}

}  // namespace
}  // namespace tarnhold::testing
