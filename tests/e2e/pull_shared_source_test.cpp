/*
 * Checks that `pull` restores local paths when several resources name one directory in different
 * spellings, and how it fails when that directory cannot be packed. SetUp writes the manifest, the
 * directory and a link to it, then scripts an export in which all four sources carry the same
 * digest. The tests run the command inside the scratch directory, where the relative paths of the
 * manifest resolve.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "support/run_binary.hpp"
#include "support/scratch_dir.hpp"
#include "support/source_digest.hpp"
#include "support/stand_in.hpp"

namespace tarnhold::testing {
namespace {

constexpr char kFlake[] = "{ shared }\n";

// One directory named by a nixconf and three functions, spelled four ways
// (one through a link).
constexpr char kLocal[] =
    "nixconfs:\n"
    "  web:\n"
    "    source: ./shared/\n"
    "    attr: web\n"
    "functions:\n"
    "  a:\n"
    "    role: r\n"
    "    handler:\n"
    "      source: shared\n"
    "      attr: a\n"
    "  b:\n"
    "    role: r\n"
    "    handler:\n"
    "      source: link\n"
    "      attr: b\n"
    "  c:\n"
    "    role: r\n"
    "    handler:\n"
    "      source: ./shared\n"
    "      attr: c\n";

// Mirrors a function entry of kLocal with the digest in place of the path. Role and attr must
// agree with kLocal, or the second pull would find a difference.
json::Value function(const std::string& source, const char* attr) {
  return json::Value::Object{{"role", "r"},
                             {"handler", json::Value::Object{{"source", source}, {"attr", attr}}}};
}

class PullSharedSource : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("tarnhold.yaml", kLocal);
    dir.write("shared/flake.nix", kFlake);
    // The target is relative and is resolved from where the link stands, so it reaches the
    // `shared` folder of this scratch directory.
    std::filesystem::create_directory_symlink("shared", dir / "link");
    // Computed from the same text that was written to shared/flake.nix. If the two differed, no
    // path would match and the pull would put digests in the file.
    const std::string digest = flake_only_digest(kFlake);
    json::Value::Object manifest{
        {"nixconfs",
         json::Value::Object{{"web", json::Value::Object{{"source", digest}, {"attr", "web"}}}}},
        {"functions", json::Value::Object{{"a", function(digest, "a")},
                                          {"b", function(digest, "b")},
                                          {"c", function(digest, "c")}}}};
    platform.on("GET", "/v1/manifest",
                Reply::json(200, json::Value::Object{{"manifest", std::move(manifest)},
                                                     {"notes", json::Value::Array{}},
                                                     {"omitted", json::Value::Object{}}}));
  }

  RunResult pull(const std::vector<std::string>& extra = {}) const {
    RunOptions options;
    options.args = {"pull"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.env = client_environment(platform.url());
    options.cwd = dir.path().string();
    return run_tarnhold(options);
  }

  StandIn platform;
  ScratchDir dir;
};

TEST_F(PullSharedSource, EverySpellingIsPutBackAsWritten) {
  RunResult written = pull({"--write"});
  ASSERT_EQ(written.status, 0) << written.err;
  const std::string text = dir.read("tarnhold.yaml");
  // The closing newline keeps `./shared` from being found inside `./shared/`, and the indentation
  // tells the nixconf's line from those of the handlers.
  for (const char* line : {"    source: ./shared/\n", "      source: shared\n",
                           "      source: link\n", "      source: ./shared\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  // A single source left unmatched would bring the digest into the file.
  EXPECT_EQ(text.find(flake_only_digest(kFlake)), std::string::npos) << text;

  // Runs without --write and still compares, so a spelling that was not restored exactly would
  // show up as a diff.
  RunResult again = pull();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "tarnhold.yaml already says what the project is.\n");
}

// The first resource that names the directory reports the fault, with the
// path as it spells it; the pull fails as a pack would.
TEST_F(PullSharedSource, ATreeThatCannotBePackedFailsThePull) {
  // The space is outside the allowed characters. The message joins the name to `./shared/`, the
  // nixconf's spelling, and appears once although four resources share the directory.
  dir.write("shared/bad name", "x");
  RunResult failed = pull();
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err,
            "tarnhold: ./shared/bad name: file path \"bad name\" must use only A-Za-z0-9._- and "
            "/\n");
}

}  // namespace
}  // namespace tarnhold::testing
