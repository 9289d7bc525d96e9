/*
 * Runs the `pull` command against a scripted platform and checks its exit status, both output
 * streams, the files it leaves and the requests it sent. A test scripts GET /v1/manifest with
 * export_reply, fills a scratch directory and starts the command through pull_options. Tests with
 * one scenario use the fixture's platform and directory; tests that loop over cases create both
 * anew for each case, so no file or logged request carries over.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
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

// The whole request log of one run. It is compared for equality, so a repeated look-up or an extra
// call to the platform fails the test.
const Lines kExportRequest = {"GET /v1/manifest"};

// Builds a 200 answer whose three members are present even when the caller gives no notes or
// omitted entries; those default to an empty array and an empty object.
Reply export_reply(json::Value::Object manifest, json::Value::Array notes = {},
                   json::Value::Object omitted = {}) {
  return Reply::json(200, json::Value::Object{{"manifest", std::move(manifest)},
                                              {"notes", std::move(notes)},
                                              {"omitted", std::move(omitted)}});
}

json::Value nixconf(const std::string& source, const char* attr) {
  return json::Value::Object{{"source", source}, {"attr", attr}};
}

// Gives 0 when stat fails. Two failures would compare equal, so a test has to establish in another
// way that the file is there, as the read before the first call does.
ino_t inode_of(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Lists one level only, without descending into subdirectories. The set makes the comparison
// independent of the order in which the directory is read.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename());
  return names;
}

RunOptions pull_options(const StandIn& platform, const ScratchDir& dir, const Lines& extra) {
  return command_options("pull", extra, platform.url(), dir.path().string());
}

class Pull : public ::testing::Test {
 protected:
  RunResult run(const Lines& extra = {}) const {
    return run_tarnhold(pull_options(platform, dir, extra));
  }

  StandIn platform;
  ScratchDir dir;
};

// The text written for the export in the first test. Its six lines are the same six that the
// expected diff adds, so the two have to be changed together.
const char kPulledYaml[] =
    "vms:\n"
    "  web:\n"
    "    nixconf: web\n"
    "    role: web\n"
    "buckets:\n"
    "  logs: {}\n";

TEST_F(Pull, WithoutAFileEveryLineIsAddedAndWriteCreatesIt) {
  struct Case {
    Lines extra;
    bool writes;
  };
  // Both runs get the same export and must print the same diff. Only the run with --write may
  // create the file and report that it did.
  for (const Case& c : {Case{{}, false}, Case{{"--write"}, true}}) {
    SCOPED_TRACE(::testing::PrintToString(c.extra));
    StandIn fresh;
    ScratchDir scratch;
    fresh.on("GET", "/v1/manifest",
             export_reply({{"vms", json::Value::Object{{"web",
                                                        json::Value::Object{
                                                            {"nixconf", "web"},
                                                            {"role", "web"},
                                                        }}}},
                           {"buckets", json::Value::Object{{"logs", json::Value::Object{}}}}},
                          {"tables are exported without items"}, {{"users", "not yours"}}));
    RunResult result = run_tarnhold(pull_options(fresh, scratch, c.extra));

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "--- tarnhold.yaml\n"
              "+++ tarnhold.yaml (pulled)\n"
              "@@ -0,0 +1,6 @@\n"
              "+vms:\n"
              "+  web:\n"
              "+    nixconf: web\n"
              "+    role: web\n"
              "+buckets:\n"
              "+  logs: {}\n");
    // Notes go to standard error, so standard output holds nothing but the diff. Both streams are
    // compared whole, which also shows that pull does not print the omitted `users` entry.
    EXPECT_EQ(result.err, std::string("note: tables are exported without items\n") +
                              (c.writes ? "wrote tarnhold.yaml\n" : ""));
    EXPECT_EQ(std::filesystem::exists(scratch / "tarnhold.yaml"), c.writes);
    // The run without --write relies on ScratchDir::read giving an empty string for a file that
    // does not exist.
    EXPECT_EQ(scratch.read("tarnhold.yaml"), c.writes ? kPulledYaml : "");
    EXPECT_EQ(request_lines(fresh), kExportRequest);
  }
}

// Local paths come back where their folder still packs to the exported
// digest, spelled as the file spells them; once written, the file is what
// the project is and a second pull writes nothing.
TEST_F(Pull, KeepsLocalSourcePathsThenFindsNothingToChange) {
  const char kOld[] =
      "nixconfs:\n"
      "  api:\n"
      "    source: api\n"
      "    attr: nixosConfigurations.api\n"
      "  web:\n"
      "    source: ./web/\n"
      "    attr: nixosConfigurations.web\n"
      "vms:\n"
      "  web:\n"
      "    nixconf: web\n"
      "    role: web\n";
  dir.write("deploy/tarnhold.yaml", kOld);
  dir.write("deploy/web/flake.nix", "{ web }\n");
  // The export carries the digest of "{ api }", so this folder no longer matches and its path must
  // give way to the digest. The web folder still matches and keeps its path.
  dir.write("deploy/api/flake.nix", "{ api, changed since }\n");
  // Each folder holds flake.nix and nothing else, so the digest made from that one text stands for
  // the whole folder.
  const std::string web = flake_only_digest("{ web }\n");
  const std::string api = flake_only_digest("{ api }\n");
  platform.on("GET", "/v1/manifest",
              export_reply({{"nixconfs",
                             json::Value::Object{
                                 {"api", nixconf(api, "nixosConfigurations.api")},
                                 {"web", nixconf(web, "nixosConfigurations.web")},
                             }},
                            {"vms", json::Value::Object{{"web", json::Value::Object{
                                                                    {"nixconf", "web"},
                                                                    {"role", "web"},
                                                                    {"vcpus", 2},
                                                                }}}}}));
  // Three outcomes in one file: api takes the digest, web keeps `./web/` with its dot and trailing
  // slash, and the vcpus known only to the platform are added.
  const std::string pulled =
      "nixconfs:\n"
      "  api:\n"
      "    source: " +
      api +
      "\n"
      "    attr: nixosConfigurations.api\n"
      "  web:\n"
      "    source: ./web/\n"
      "    attr: nixosConfigurations.web\n"
      "vms:\n"
      "  web:\n"
      "    nixconf: web\n"
      "    role: web\n"
      "    vcpus: 2\n";

  RunResult first = run({"-f", "deploy/tarnhold.yaml", "--write"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "--- deploy/tarnhold.yaml\n"
            "+++ deploy/tarnhold.yaml (pulled)\n"
            "@@ -1,6 +1,6 @@\n"
            " nixconfs:\n"
            "   api:\n"
            "-    source: api\n"
            "+    source: " +
                api +
                "\n"
                "     attr: nixosConfigurations.api\n"
                "   web:\n"
                "     source: ./web/\n"
                "@@ -9,3 +9,4 @@\n"
                "   web:\n"
                "     nixconf: web\n"
                "     role: web\n"
                "+    vcpus: 2\n");
  EXPECT_EQ(first.err, "wrote deploy/tarnhold.yaml\n");
  EXPECT_EQ(dir.read("deploy/tarnhold.yaml"), pulled);

  // Taken after the first write. Putting a new file in place by a rename would change the inode
  // number, so an equal number after the second run shows that no such replacement took place.
  const ino_t written = inode_of(dir / "deploy/tarnhold.yaml");
  RunResult second = run({"--file", "deploy/tarnhold.yaml", "--write"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "deploy/tarnhold.yaml already says what the project is.\n");
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(inode_of(dir / "deploy/tarnhold.yaml"), written) << "the file was replaced";
  // The log covers both runs, since they share the fixture's platform: one look-up each, even when
  // there is nothing to write.
  EXPECT_EQ(request_lines(platform), (Lines{"GET /v1/manifest", "GET /v1/manifest"}));
}

TEST_F(Pull, AFailedWriteKeepsTheOldFile) {
  const char kOld[] = "buckets:\n  old: {}\n";
  dir.write("tarnhold.yaml", kOld);
  // The 300 entries take 15 to 17 bytes each as YAML, about 5,000 bytes in all. That is well past
  // one block, whether the shell counts blocks of 512 or 1024 bytes.
  json::Value::Object buckets;
  for (int i = 0; i < 300; ++i)
    buckets.emplace("bucket-" + std::to_string(i), json::Value::Object{});
  platform.on("GET", "/v1/manifest", export_reply({{"buckets", std::move(buckets)}}));

  // A file-size limit of one block: the new text does not fit.
  RunResult result = run_tarnhold_in_shell(R"(ulimit -f 1; trap "" XFSZ; exec "$0" "$@")",
                                           pull_options(platform, dir, {"--write"}));
  EXPECT_EQ(result.status, 1);
  // The diff is printed before the write is tried, so it appears although the command then fails.
  // Only its beginning is compared.
  EXPECT_TRUE(result.out.starts_with("--- tarnhold.yaml\n+++ tarnhold.yaml (pulled)\n"))
      << result.out.substr(0, 200);
  // An ignored signal stays ignored across exec. The write past the limit therefore fails with
  // EFBIG, which is 27 on Linux, instead of SIGXFSZ killing the process.
  EXPECT_EQ(result.err, "tarnhold: tarnhold.yaml: File too large (os error 27)\n");
  EXPECT_EQ(dir.read("tarnhold.yaml"), kOld);
  // The old file must be the only entry, so a partly written temporary file beside it would fail
  // here.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"tarnhold.yaml"});
}

TEST_F(Pull, FailuresEndTheCommandWithTheirText) {
  const std::string web = flake_only_digest("{ web }\n");
  const std::string with_web = "nixconfs:\n  web:\n    source: web\n    attr: a\n";
  const Reply exported = export_reply(
      {{"nixconfs", json::Value::Object{{"web", nixconf(web, "a")}}}}, {"a note comes first"});
  struct Case {
    const char* name;
    std::string manifest;
    // Adds a symbolic link inside the web folder before the run.
    bool unpackable_source;
    Reply reply;
    std::string err;
  };
  // The cases follow the order of the command's steps: fetch the export, print its notes, load the
  // file, pack the local sources. The first case shows that the fetch comes before the load,
  // because the broken `bucketz` file draws no complaint when the export is refused.
  const Case cases[] = {
      {"export refused, the broken file never looked at", "bucketz: {}\n", false,
       Reply::json(500, json::Value::Object{{"code", "internal"}, {"detail", "boom"}}),
       "tarnhold: GET /v1/manifest: 500 internal: boom\n"},
      {"file does not load", "bucketz: {}\n", false, exported,
       "note: a note comes first\n"
       "tarnhold: tarnhold.yaml: unknown field `bucketz`, expected one of `policies`, "
       "`guardrails`, `roles`, `nixconfs`, `vms`, `domains`, `secrets`, `functions`, `disks`, "
       "`buckets`, `queues`, `tables`\n"},
      {"local source does not pack", with_web, true, exported,
       "note: a note comes first\n"
       "tarnhold: web/link: a source holds only files and directories\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn fresh;
    ScratchDir scratch;
    fresh.on("GET", "/v1/manifest", c.reply);
    scratch.write("tarnhold.yaml", c.manifest);
    scratch.write("web/flake.nix", "{ web }\n");
    // The link points to a file that exists, so the refusal is about the link itself and not about
    // a missing target.
    if (c.unpackable_source) std::filesystem::create_symlink("flake.nix", scratch / "web/link");
    // With --write in each case, the unchanged file below is the result of the failure and not of
    // a missing flag.
    RunResult result = run_tarnhold(pull_options(fresh, scratch, {"--write"}));

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(scratch.read("tarnhold.yaml"), c.manifest);
    EXPECT_EQ(request_lines(fresh), kExportRequest);
  }
}

}  // namespace
}  // namespace tarnhold::testing
