/*
 * Runs upload_missing_sources against a StandIn platform that records requests, with real source
 * folders in a scratch directory. Each test writes a manifest, scripts the plan and ticket
 * replies, and calls run(), which gathers the result, the captured standard error and the requests
 * into an Outcome. The tests then check the order of requests as much as the result, since that
 * order shows what was skipped and where a failure stopped the work.
 */
#include "main/upload_sources.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/file_descriptor.hpp"
#include "json/text_reader.hpp"
#include "manifest/manifest_json_write.hpp"
#include "project/pack_source.hpp"
#include "support/pack_test_support.hpp"
#include "support/stand_in.hpp"

namespace tarnhold {
namespace {

using testing::RecordedRequest;
using testing::Reply;
using testing::ScratchDir;
using testing::StandIn;
using testing::write_file;

// Sends standard error to a temporary file until `finish`.
class StderrCapture {
 public:
  // Keeps a duplicate of descriptor 2 before pointing it at the file. If either step fails,
  // standard error is left alone, and finish() says so when there is no file.
  StderrCapture() : file_(std::tmpfile()), saved_(::dup(2)) {
    if (file_ && saved_.valid()) ::dup2(::fileno(file_.get()), 2);
  }
  // Gives standard error back even when finish() was never reached.
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Restores first, so nothing written from here on lands in the file.
  std::string finish() {
    restore();
    if (!file_) return "<no capture>";
    std::string text;
    // The file and descriptor 2 shared one offset, which the captured writes moved to the end.
    // Without the rewind the loop would read nothing.
    std::rewind(file_.get());
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_.get())) > 0;)
      text.append(buffer, n);
    return text;
  }

 private:
  // unique_ptr calls this only for a non-null pointer, so a failed tmpfile() needs no check here.
  struct Close {
    void operator()(FILE* file) const { std::fclose(file); }
  };
  // May run twice, from finish() and again from the destructor: after the reset there is no saved
  // descriptor left to put back.
  void restore() {
    if (saved_.valid()) ::dup2(saved_.get(), 2);
    saved_.reset();
  }
  std::unique_ptr<FILE, Close> file_;
  FileDescriptor saved_;
};

// Tickets for `kind`/`name` send the archive to PUT /store/{name}.
void offer_ticket(StandIn& platform, const std::string& kind, const std::string& name,
                  Reply store = Reply{200, ""}) {
  platform.on("POST", "/v1/" + kind + "/" + name + "/uploads",
              Reply::json(200, json::Value::Object{
                                   {"source", kind + "/" + name},
                                   {"url", platform.url() + "/store/" + name},
                                   {"method", "PUT"},
                                   {"headers", json::Value::Object{{"x-store", name}}},
                               }));
  platform.on("PUT", "/store/" + name, std::move(store));
}

// A plan answer without steps; these tests care about missing_sources alone.
json::Value plan_missing(std::vector<std::string> digests) {
  json::Value::Array missing(digests.begin(), digests.end());
  return json::Value::Object{{"steps", json::Value::Array{}}, {"missing_sources", missing}};
}

// Spells out the 12 characters instead of calling short_digest, so a change in that length shows
// up as a failure.
std::string short_of(const std::string& digest) {
  return digest.substr(0, 12);
}

// What one run left behind: the resolved manifest or the error, the text on standard error, and
// the requests in order.
struct Outcome {
  std::expected<Manifest, AppError> manifest;
  std::string stderr_text;
  std::vector<RecordedRequest> requests;
};

class UploadMissingSources : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    loop_ = std::move(*loop);
    fresh_platform();
  }

  // A platform that has seen nothing yet, and a client for it.
  StandIn& fresh_platform() {
    // The client is bound to the platform's address, so replacing one means replacing the other.
    // Requests recorded earlier go away with the old platform.
    platform_ = std::make_unique<StandIn>();
    client_ = new_api_client(platform_->url(), "token", *loop_);
    return *platform_;
  }

  // A source directory of its own contents under the project folder.
  PackedSource make_source(const std::string& relative, std::string_view flake = "{}\n") {
    write_file(dir_ / relative / "flake.nix", flake);
    auto packed = pack_source(std::filesystem::canonical(dir_ / relative));
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded and an
    // empty source lets the test run on.
    EXPECT_TRUE(packed) << packed.error().text();
    return packed ? std::move(*packed) : PackedSource{};
  }

  std::filesystem::path write_manifest(const std::string& relative, std::string_view yaml) {
    write_file(dir_ / relative, yaml);
    return dir_ / relative;
  }

  Outcome run(const std::filesystem::path& manifest) {
    // Capturing spans just the call under test and ends before the checks below.
    StderrCapture capture;
    auto result = upload_missing_sources(*client_, manifest);
    std::string text = capture.finish();
    // Starts as an error because a default-constructed expected would hold an empty manifest and
    // pass for success. Both branches replace it.
    std::expected<Manifest, AppError> loaded = std::unexpected(AppError::message(""));
    if (result) {
      // The body handed on for the later requests is the manifest's own.
      EXPECT_EQ(result->body.text, json::to_compact_text(manifest_to_value(result->manifest)));
      loaded = std::move(result->manifest);
    } else {
      loaded = std::unexpected(std::move(result.error()));
    }
    return Outcome{std::move(loaded), std::move(text), platform_->requests()};
  }

  static std::vector<std::string> targets(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> seen;
    for (const auto& request : requests) seen.push_back(request.method + " " + request.path());
    return seen;
  }

  // Members are destroyed in reverse order: the client goes first, then the event loop it was
  // created with, and the platform after both.
  ScratchDir dir_;
  std::unique_ptr<StandIn> platform_;
  std::unique_ptr<EventLoop> loop_;
  ApiClientHandle client_;
};

// Tells apart five sources: two that are missing and local, one the platform already holds, one
// given as a digest in the manifest, and one folder named twice.
TEST_F(UploadMissingSources, UploadsOnlyWhatIsMissingThenReportsIt) {
  const PackedSource web = make_source("web");
  const PackedSource api = make_source("api", "{ api = 1; }\n");
  const PackedSource held = make_source("held", "{ held = 1; }\n");
  // Listed as missing but backed by no local folder, so there is nothing to send for it. The same
  // goes for `unknown`, which the manifest does not even mention.
  const std::string given(64, 'c');
  const std::string unknown(64, 'd');
  // The manifest lies in a subfolder: sources are relative to it. Function
  // "shared" names web's directory in another spelling.
  const auto manifest = write_manifest("deploy/tarnhold.yaml", fmt::format(R"(nixconfs:
  held: {{source: ../held, attr: h}}
  web: {{source: ../web/, attr: w}}
functions:
  api: {{role: r, handler: {{source: ../api, attr: a}}}}
  given: {{role: r, handler: {{source: {}, attr: g}}}}
  shared: {{role: r, handler: {{source: ./../web, attr: s}}}}
)",
                                                                           given));
  platform_->on(
      "POST", "/v1/plan",
      Reply::json(200, plan_missing({web.content_digest, api.content_digest, given, unknown})));
  offer_ticket(*platform_, "nixconfs", "web");
  offer_ticket(*platform_, "functions", "api");

  Outcome outcome = run(manifest);
  ASSERT_TRUE(outcome.manifest) << outcome.manifest.error().text();
  EXPECT_EQ(outcome.manifest->nixconfs["held"].source, held.content_digest);
  EXPECT_EQ(outcome.manifest->nixconfs["web"].source, web.content_digest);
  EXPECT_EQ(outcome.manifest->functions["api"].handler.source, api.content_digest);
  EXPECT_EQ(outcome.manifest->functions["given"].handler.source, given);
  // "shared" resolves to web's digest, yet the requests below hold a single upload for that
  // folder, under nixconfs/web.
  EXPECT_EQ(outcome.manifest->functions["shared"].handler.source, web.content_digest);

  EXPECT_EQ(
      targets(outcome.requests),
      (std::vector<std::string>{"POST /v1/plan", "POST /v1/nixconfs/web/uploads", "PUT /store/web",
                                "POST /v1/functions/api/uploads", "PUT /store/api"}));
  // The plan is asked for with the manifest that names every source by digest.
  auto plan_body = json::parse(outcome.requests[0].body);
  ASSERT_TRUE(plan_body);
  EXPECT_EQ(*plan_body, manifest_to_value(*outcome.manifest));

  auto ticket_body = json::parse(outcome.requests[1].body);
  ASSERT_TRUE(ticket_body);
  // Two digests travel with a ticket: `sha256` is that of the packed archive, while `source` is
  // the content digest that the manifest names.
  EXPECT_EQ(*ticket_body, (json::Value::Object{{"sha256", web.archive_digest},
                                               {"size", web.archive.size()},
                                               {"source", web.content_digest}}));
  EXPECT_EQ(outcome.requests[2].body, web.archive);
  // The header comes from the ticket, which shows that the ticket's headers are passed on with the
  // upload.
  EXPECT_EQ(outcome.requests[2].header("x-store"), "web");
  EXPECT_EQ(outcome.requests[4].body, api.archive);

  EXPECT_EQ(outcome.stderr_text, "uploaded source " + short_of(web.content_digest) +
                                     "\nuploaded source " + short_of(api.content_digest) + "\n");
}

// Archives are kept apart by folder, not by digest: one missing digest leads to two tickets, two
// uploads and two equal report lines. A folder named twice, by contrast, is sent once.
TEST_F(UploadMissingSources, TheSameTreeInTwoFoldersIsUploadedTwice) {
  const PackedSource one = make_source("one");
  make_source("two");
  const auto manifest = write_manifest(
      "tarnhold.yaml", "nixconfs:\n  a: {source: one, attr: x}\n  b: {source: two, attr: x}\n");
  platform_->on("POST", "/v1/plan", Reply::json(200, plan_missing({one.content_digest})));
  offer_ticket(*platform_, "nixconfs", "a");
  offer_ticket(*platform_, "nixconfs", "b");

  Outcome outcome = run(manifest);
  ASSERT_TRUE(outcome.manifest) << outcome.manifest.error().text();
  EXPECT_EQ(
      targets(outcome.requests),
      (std::vector<std::string>{"POST /v1/plan", "POST /v1/nixconfs/a/uploads", "PUT /store/a",
                                "POST /v1/nixconfs/b/uploads", "PUT /store/b"}));
  const std::string line = "uploaded source " + short_of(one.content_digest) + "\n";
  EXPECT_EQ(outcome.stderr_text, line + line);
}

// The platform lacks a digest, but none that this manifest packs. A ticket request would show in
// the recorded targets even though no reply is scripted for it.
TEST_F(UploadMissingSources, NothingMissingMeansNoTicketAndNoLine) {
  const PackedSource web = make_source("web");
  const auto manifest =
      write_manifest("tarnhold.yaml", "nixconfs:\n  web: {source: web, attr: x}\n");
  platform_->on("POST", "/v1/plan", Reply::json(200, plan_missing({std::string(64, 'e')})));

  Outcome outcome = run(manifest);
  ASSERT_TRUE(outcome.manifest) << outcome.manifest.error().text();
  EXPECT_EQ(outcome.manifest->nixconfs["web"].source, web.content_digest);
  EXPECT_EQ(targets(outcome.requests), std::vector<std::string>{"POST /v1/plan"});
  EXPECT_EQ(outcome.stderr_text, "");
}

// Source a succeeds, b fails in one of three ways, and c would succeed if it were tried. The empty
// standard error shows that even a's finished upload goes unreported.
TEST_F(UploadMissingSources, TheFirstFailureStopsTheRestAndReportsNothing) {
  const PackedSource a = make_source("a", "{ a = 1; }\n");
  const PackedSource b = make_source("b", "{ b = 1; }\n");
  const PackedSource c = make_source("c", "{ c = 1; }\n");
  const auto manifest = write_manifest("tarnhold.yaml",
                                       "nixconfs:\n  a: {source: a, attr: x}\n"
                                       "  b: {source: b, attr: x}\n  c: {source: c, attr: x}\n");
  const auto missing = plan_missing({a.content_digest, b.content_digest, c.content_digest});
  using Script = std::function<void(StandIn&)>;
  struct Case {
    std::string what;
    // Sets up the replies for b only; the loop scripts a and c the same way for each case.
    Script script_b;
    AppError::Kind kind;
    std::string error;
    // The requests expected for b: both when the store refuses the archive, just the first when
    // the ticket is refused or unreadable.
    std::vector<std::string> sent_for_b;
  };
  const std::vector<Case> cases = {
      {"upload refused",
       [](StandIn& platform) {
         offer_ticket(platform, "nixconfs", "b", Reply{500, "disk full"});
       },
       AppError::Kind::Request,
       "uploading nixconfs/b: 500 Internal Server Error: disk full",
       {"POST /v1/nixconfs/b/uploads", "PUT /store/b"}},
      {"ticket refused",
       [](StandIn& platform) {
         platform.on("POST", "/v1/nixconfs/b/uploads",
                     Reply::json(403, json::Value::Object{{"code", "denied"}, {"detail", "no"}}));
       },
       AppError::Kind::Api,
       "POST /v1/nixconfs/b/uploads: 403 denied: no",
       {"POST /v1/nixconfs/b/uploads"}},
      {"ticket unreadable",
       [](StandIn& platform) {
         platform.on("POST", "/v1/nixconfs/b/uploads",
                     Reply::json(200, json::Value::Object{
                                          {"source", "s"}, {"url", "u"}, {"method", "PUT"}}));
       },
       AppError::Kind::Request,
       "an upload ticket: missing field `headers`",
       {"POST /v1/nixconfs/b/uploads"}},
  };
  for (const auto& c : cases) {
    // A new platform for each case keeps the recorded requests from adding up across cases.
    StandIn& platform = fresh_platform();
    platform.on("POST", "/v1/plan", Reply::json(200, missing));
    offer_ticket(platform, "nixconfs", "a");
    c.script_b(platform);
    offer_ticket(platform, "nixconfs", "c");

    Outcome outcome = run(manifest);
    ASSERT_FALSE(outcome.manifest) << c.what;
    EXPECT_EQ(outcome.manifest.error().kind(), c.kind) << c.what;
    EXPECT_EQ(outcome.manifest.error().text(), c.error) << c.what;
    std::vector<std::string> sent = {"POST /v1/plan", "POST /v1/nixconfs/a/uploads",
                                     "PUT /store/a"};
    // The plan and a's two requests come first, then b's. Nothing follows, so a request for c
    // would fail the comparison.
    sent.insert(sent.end(), c.sent_for_b.begin(), c.sent_for_b.end());
    EXPECT_EQ(targets(outcome.requests), sent) << c.what;
    EXPECT_EQ(outcome.stderr_text, "") << c.what;
  }
}

// Local problems must surface before the platform is contacted, hence 0 requests; a refused or
// unreadable plan costs exactly one.
TEST_F(UploadMissingSources, FailuresBeforeAnyUpload) {
  make_source("web");
  write_file(dir_ / "plain.txt", "x");
  // Errors about an absent file show the path under the folder as given, while the flake.nix
  // message shows the canonical path, which differs if the scratch folder lies behind a symbolic
  // link.
  const std::string base = dir_.path().native();
  struct Case {
    std::string manifest_yaml;  // empty: no manifest file at all
    Reply plan;
    std::string error;
    std::size_t requests;
  };
  const Case cases[] = {
      {"", Reply{200}, base + "/tarnhold.yaml: No such file or directory (os error 2)", 0},
      {"nixconfs:\n  web: {source: gone, attr: x}\n", Reply{200},
       base + "/gone: No such file or directory (os error 2)", 0},
      {"nixconfs:\n  web: {source: plain.txt, attr: x}\n", Reply{200},
       std::filesystem::canonical(dir_ / "plain.txt").native() +
           ": a source needs flake.nix at its root",
       0},
      {"nixconfs:\n  web: {source: web, attr: x}\n",
       Reply::json(503, json::Value::Object{{"code", "busy"}, {"detail", "later"}}),
       "POST /v1/plan: 503 busy: later", 1},
      {"nixconfs:\n  web: {source: web, attr: x}\n", Reply{200, "not json"},
       "the plan: invalid type: null, expected struct Plan", 1},
  };
  for (const auto& c : cases) {
    // Clears the previous case's manifest, so a case without one really has none. Removing a file
    // that does not exist is not an error, which covers the first round.
    std::filesystem::remove(dir_ / "tarnhold.yaml");
    if (!c.manifest_yaml.empty()) write_manifest("tarnhold.yaml", c.manifest_yaml);
    StandIn& platform = fresh_platform();
    platform.on("POST", "/v1/plan", c.plan);

    Outcome outcome = run(dir_ / "tarnhold.yaml");
    ASSERT_FALSE(outcome.manifest) << c.error;
    EXPECT_EQ(outcome.manifest.error().text(), c.error);
    EXPECT_EQ(outcome.requests.size(), c.requests) << c.error;
    EXPECT_EQ(outcome.stderr_text, "") << c.error;
  }
}

}  // namespace
}  // namespace tarnhold
