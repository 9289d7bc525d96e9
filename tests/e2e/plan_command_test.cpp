#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "support/run_binary.hpp"
#include "support/scratch_dir.hpp"
#include "support/source_digest.hpp"
#include "support/stand_in.hpp"

namespace tarnhold::testing {
namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

// The two flakes differ in text so that their sources get different digests and cannot be mistaken
// for each other in a request.
const char kWebFlake[] = "{ web }\n";
const char kApiFlake[] = "{ api }\n";
// Names a source the platform holds already: never packed, never uploaded.
const std::string kHeldDigest(64, 'c');

// `missing_sources` is sent even when empty. With both arrays empty the command prints "Nothing to
// change."
Reply plan_reply(const json::Value::Array& steps, const json::Value::Array& missing = {}) {
  return Reply::json(200, json::Value::Object{{"steps", steps}, {"missing_sources", missing}});
}

// Builds a step whose action is an API call. `retry_on_conflict` is added only when true;
// otherwise the member is absent rather than false.
json::Value call_step(const char* resource, const char* summary, json::Value::Array effects,
                      json::Value::Object call, bool retry = false) {
  json::Value::Object action{{"kind", "call"}, {"call", std::move(call)}};
  if (retry) action.emplace("retry_on_conflict", true);
  return json::Value::Object{
      {"resource", resource},
      {"summary", summary},
      {"effects", std::move(effects)},
      {"action", std::move(action)},
  };
}

// The command joins the three parts in its error text: 500, "internal" and "boom" come out as "500
// internal: boom".
Reply api_error(int status, const char* code, const char* detail) {
  return Reply::json(status, json::Value::Object{{"code", code}, {"detail", detail}});
}

// Method and path of each request, for exchanges whose bodies other tests check.
Lines request_heads(const StandIn& platform) {
  Lines heads;
  for (const RecordedRequest& request : platform.requests())
    heads.push_back(request.method + " " + request.path());
  return heads;
}

RunOptions plan_options(const StandIn& platform, const ScratchDir& dir, const Lines& extra) {
  return command_options("plan", extra, platform.url(), dir.path().string());
}

// GoogleTest constructs the fixture anew for each test, so queued replies, recorded requests and
// files do not pass from one test to the next.
class Plan : public ::testing::Test {
 protected:
  RunResult run(const Lines& extra = {}) const {
    return run_tarnhold(plan_options(platform, dir, extra));
  }

  StandIn platform;
  ScratchDir dir;
};

// Covers the three ways a source can go: web is a local folder the platform lacks and is uploaded,
// api is a local folder it does not ask for, and held is given as a digest, with no folder to pack
// even though the platform asks for it.
TEST_F(Plan, UploadsWhatIsMissingThenShowsTheSecondPlan) {
  dir.write("tarnhold.yaml",
            "nixconfs:\n"
            "  web:\n"
            "    source: web\n"
            "    attr: nixosConfigurations.web\n"
            "  held:\n"
            "    source: " +
                kHeldDigest +
                "\n"
                "    attr: nixosConfigurations.held\n"
                "functions:\n"
                "  api:\n"
                "    role: api\n"
                "    handler:\n"
                "      source: ./api/\n"
                "      attr: packages.api\n");
  dir.write("web/flake.nix", kWebFlake);
  dir.write("api/flake.nix", kApiFlake);
  const std::string web = flake_only_digest(kWebFlake);
  const std::string api = flake_only_digest(kApiFlake);

  // The platform lacks web and the held digest; only web has an archive to send.
  platform.on("POST", "/v1/plan", plan_reply({}, {web, kHeldDigest}));
  // The three steps bring out the three markers: the POST call without effects prints "+", the
  // await_build step ".", and the step with an effect "!". The await_build step has no `effects`
  // member at all, so the decoder has to accept its absence. Only the step with an effect adds an
  // --allow entry.
  platform.on(
      "POST", "/v1/plan",
      plan_reply({
          call_step("nixconf/web", "create nixconf web", {},
                    {{"method", "POST"}, {"path", "/v1/nixconfs"}, {"body", "web"}}),
          json::Value::Object{
              {"resource", "nixconf/web"},
              {"summary", "build web"},
              {"action",
               json::Value::Object{{"kind", "await_build"}, {"nixconf", "web"}, {"revision", 3}}},
          },
          call_step("function/api", "update function api", {"interruption"},
                    {{"method", "PUT"}, {"path", "/v1/functions/api"}}),
      }));
  platform.on("POST", "/v1/nixconfs/web/uploads",
              Reply::json(200, json::Value::Object{
                                   {"source", "nixconf web"},
                                   {"url", platform.url() + "/store/web?part=1"},
                                   {"method", "PUT"},
                                   {"headers", json::Value::Object{{"x-store-token", "t-1"},
                                                                   {"content-type", "zstd"}}},
                               }));
  // Registered without the query: the ticket's `?part=1` plays no part in choosing the reply, and
  // the check of `target` below shows that it was sent.
  platform.on("PUT", "/store/web", Reply{201});

  RunResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "+ nixconf/web                  create nixconf web\n"
            ". nixconf/web                  build web\n"
            "! function/api                 update function api  [interruption]\n"
            "\n"
            "Applying it needs: --allow interruption:function/api\n");
  EXPECT_EQ(result.err, "uploaded source " + web.substr(0, 12) + "\n");

  auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 4u) << ::testing::PrintToString(request_heads(platform));
  const RecordedRequest& upload = requests[2];
  // The manifest as it goes over the wire: compact, keys in alphabetical order, and the folders
  // `web` and `./api/` replaced by their content digests. The held digest passes through
  // unchanged.
  const std::string manifest_body =
      R"({"functions":{"api":{"handler":{"attr":"packages.api","source":")" + api +
      R"("},"role":"api"}},"nixconfs":{"held":{"attr":"nixosConfigurations.held","source":")" +
      kHeldDigest + R"("},"web":{"attr":"nixosConfigurations.web","source":")" + web + R"("}}})";
  const Lines lines = request_lines(platform);
  EXPECT_EQ(lines[0], "POST /v1/plan " + manifest_body);
  // `sha256` and `size` cover the packed archive, `source` the content of the folder. The expected
  // values come from the upload that was received, so the ticket request must have announced
  // exactly the bytes sent after it.
  EXPECT_EQ(lines[1], R"(POST /v1/nixconfs/web/uploads {"sha256":")" + sha256_hex(upload.body) +
                          R"(","size":)" + std::to_string(upload.body.size()) + R"(,"source":")" +
                          web + R"("})");
  // The second plan repeats the first body exactly; uploading changes nothing in the manifest.
  EXPECT_EQ(lines[3], "POST /v1/plan " + manifest_body);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer key:secret");

  EXPECT_EQ(upload.method, "PUT");
  EXPECT_EQ(upload.target, "/store/web?part=1");
  EXPECT_TRUE(upload.body.starts_with("\x28\xB5\x2F\xFD")) << "not a zstd frame";
  EXPECT_EQ(upload.header("x-store-token"), "t-1");
  EXPECT_EQ(upload.header("content-type"), "zstd");
  // The credential goes to the platform's API, as the first request shows, but must not go along
  // to the storage URL, which gets the ticket's headers.
  EXPECT_EQ(upload.header("authorization"), std::nullopt);
  EXPECT_EQ(upload.header("corvane-apply"), std::nullopt);
}

TEST_F(Plan, OutSavesTheManifestByDigestAndTheShownPlan) {
  dir.write("tarnhold.yaml",
            "buckets:\n"
            "  logs: {}\n"
            "nixconfs:\n"
            "  web:\n"
            "    source: web\n"
            "    attr: nixosConfigurations.web\n");
  dir.write("web/flake.nix", kWebFlake);
  const std::string web = flake_only_digest(kWebFlake);
  // The whole file is compared at the end, so this also shows that saving replaces earlier content
  // instead of adding to it.
  dir.write("saved.json", "an older saved plan, longer than the new one will be at its start");
  // The missing digest belongs to no folder of this manifest, so there is nothing to upload and no
  // ticket request follows. The second reply still lists it, which gives the "not uploaded yet"
  // line.
  platform.on("POST", "/v1/plan", plan_reply({}, {kHeldDigest}));
  platform.on("POST", "/v1/plan",
              plan_reply({call_step("bucket/logs", "delete bucket logs", {"data-loss"},
                                    {{"method", "DELETE"},
                                     {"path", "/v1/buckets/logs"},
                                     {"body", json::Value::Object{{"b", 1.5}, {"a", nullptr}}}},
                                    true)},
                         {kHeldDigest}));

  RunResult result = run({"--out", "saved.json"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "! bucket/logs                  delete bucket logs  [data-loss]\n"
            "source cccccccccccc is not uploaded yet\n"
            "\n"
            "Applying it needs: --allow data-loss:bucket/logs\n");
  EXPECT_EQ(result.err, "saved the plan to saved.json\n");
  EXPECT_EQ(request_heads(platform), (Lines{"POST /v1/plan", "POST /v1/plan"}));
  // The saved file is indented and ends without a newline. The manifest has its own order,
  // nixconfs before buckets and source before attr, which is neither that of the YAML nor the
  // alphabetical one of the request. The call's body was built as b, a and is written as a, b.
  EXPECT_EQ(dir.read("saved.json"), R"({
  "manifest": {
    "nixconfs": {
      "web": {
        "source": ")" + web + R"(",
        "attr": "nixosConfigurations.web"
      }
    },
    "buckets": {
      "logs": {}
    }
  },
  "plan": {
    "steps": [
      {
        "resource": "bucket/logs",
        "summary": "delete bucket logs",
        "effects": [
          "data-loss"
        ],
        "action": {
          "kind": "call",
          "call": {
            "method": "DELETE",
            "path": "/v1/buckets/logs",
            "body": {
              "a": null,
              "b": 1.5
            }
          },
          "retry_on_conflict": true
        }
      }
    ],
    "missing_sources": [
      ")" + kHeldDigest + R"("
    ]
  }
})");
}

TEST_F(Plan, OutInAMissingFolderFailsAfterTheShownPlan) {
  dir.write("tarnhold.yaml", "buckets:\n  logs: {}\n");
  platform.on("POST", "/v1/plan", plan_reply({}));
  RunResult result = run({"--out", "missing/saved.json"});
  EXPECT_EQ(result.status, 1);
  // The plan is printed before the file is opened, so a failed save still leaves the output
  // complete; only the status and the error text tell of it.
  EXPECT_EQ(result.out, "Nothing to change.\n");
  EXPECT_EQ(result.err, "tarnhold: missing/saved.json: No such file or directory (os error 2)\n");
  // Both plan requests are sent even though the first reply reports nothing missing.
  EXPECT_EQ(request_lines(platform), (Lines{R"(POST /v1/plan {"buckets":{"logs":{}}})",
                                            R"(POST /v1/plan {"buckets":{"logs":{}}})"}));
}

TEST_F(Plan, FailuresEndTheCommandWithTheirText) {
  const std::string manifest = "nixconfs:\n  web:\n    source: web\n    attr: a\n";
  const std::string web = flake_only_digest(kWebFlake);
  const Files with_source = {{"tarnhold.yaml", manifest}, {"web/flake.nix", kWebFlake}};
  // Shared by cases that get past the ticket. The error for a refused upload quotes this `source`
  // text, "nixconf web", and not the URL.
  auto hand_out_ticket = [](StandIn& platform) {
    platform.on("POST", "/v1/nixconfs/web/uploads",
                Reply::json(200, json::Value::Object{
                                     {"source", "nixconf web"},
                                     {"url", platform.url() + "/store/web"},
                                     {"method", "PUT"},
                                     {"headers", json::Value::Object{}},
                                 }));
  };
  struct Case {
    const char* name;
    Files files;
    std::function<void(StandIn&)> script;
    std::string err;  // "{dir}" stands for the scratch folder
    // Method and path of the requests that must have arrived, in order; empty when the command
    // fails before it contacts the platform.
    Lines requests;
  };
  // The cases follow the stages of a run, each failing one step later: reading the manifest,
  // digesting the source, first plan, ticket, upload, second plan. The lambdas that capture by
  // reference use `web` and `hand_out_ticket`, which live as long as the table.
  const Case cases[] = {
      {"no manifest file",
       {},
       [](StandIn&) {},
       "tarnhold: tarnhold.yaml: No such file or directory (os error 2)\n",
       {}},
      {"source folder missing",
       {{"tarnhold.yaml", "nixconfs:\n  web:\n    source: gone\n    attr: a\n"}},
       [](StandIn&) {},
       "tarnhold: gone: No such file or directory (os error 2)\n",
       {}},
      {"source without flake.nix",
       {{"tarnhold.yaml", manifest}, {"web/README", "no flake here\n"}},
       [](StandIn&) {},
       "tarnhold: {dir}/web: a source needs flake.nix at its root\n",
       {}},
      {"first plan refused",
       with_source,
       [](StandIn& platform) {
         platform.on("POST", "/v1/plan", api_error(500, "internal", "boom"));
       },
       "tarnhold: POST /v1/plan: 500 internal: boom\n",
       {"POST /v1/plan"}},
      {"ticket refused",
       with_source,
       [&](StandIn& platform) {
         platform.on("POST", "/v1/plan", plan_reply({}, {web}));
         platform.on("POST", "/v1/nixconfs/web/uploads", api_error(403, "forbidden", "no uploads"));
       },
       "tarnhold: POST /v1/nixconfs/web/uploads: 403 forbidden: no uploads\n",
       {"POST /v1/plan", "POST /v1/nixconfs/web/uploads"}},
      {"upload refused",
       with_source,
       [&](StandIn& platform) {
         platform.on("POST", "/v1/plan", plan_reply({}, {web}));
         hand_out_ticket(platform);
         // This body is plain text without a code, so the error shows the status's standard
         // phrase, "Forbidden", followed by the body as it came.
         platform.on("PUT", "/store/web", Reply{403, "denied"});
       },
       "tarnhold: uploading nixconf web: 403 Forbidden: denied\n",
       {"POST /v1/plan", "POST /v1/nixconfs/web/uploads", "PUT /store/web"}},
      {"second plan undecodable",
       with_source,
       [](StandIn& platform) {
         platform.on("POST", "/v1/plan", plan_reply({}));
         // An integer where the steps should be a list fails in decoding, before a line of the
         // plan is printed.
         platform.on("POST", "/v1/plan", Reply::json(200, json::Value::Object{{"steps", 5}}));
       },
       "tarnhold: the plan: invalid type: integer `5`, expected a sequence\n",
       {"POST /v1/plan", "POST /v1/plan"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn fresh;
    ScratchDir scratch;
    for (const auto& [path, text] : c.files) scratch.write(path, text);
    c.script(fresh);
    // The table is const, so the placeholder is replaced in a copy. 5 is the length of "{dir}",
    // and only its first occurrence is replaced.
    std::string err = c.err;
    if (auto at = err.find("{dir}"); at != std::string::npos)
      err.replace(at, 5, scratch.path().string());

    // `--out` is passed in each case so that the last check can show that a failed run leaves no
    // saved plan behind.
    RunResult result = run_tarnhold(plan_options(fresh, scratch, {"--out", "saved.json"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(request_heads(fresh), c.requests);
    EXPECT_FALSE(std::filesystem::exists(scratch / "saved.json"));
  }
}

}  // namespace
}  // namespace tarnhold::testing
