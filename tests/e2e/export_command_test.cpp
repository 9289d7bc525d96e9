/*
 * Runs the export command against a scripted platform and compares exit status, standard output,
 * standard error and the requests that arrived. One JSON answer, kExport, is paired with the YAML
 * and the remarks expected from it, and the tests send that YAML to standard output, to a file and
 * to /dev/stdout. Failures go through a table whose rows bring their own reply and arguments. The
 * reply has to be scripted before the program runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.hpp"
#include "support/scratch_dir.hpp"
#include "support/stand_in.hpp"

namespace tarnhold::testing {
namespace {

using Lines = std::vector<std::string>;

const Lines kExportRequest = {"GET /v1/manifest"};

// Members and keys out of order on purpose: the YAML and the left-out lines
// come out in their fixed orders all the same.
const char kExport[] = R"({
  "omitted": {"zeta": "not exportable", "alpha": "managed elsewhere"},
  "manifest": {
    "vms": {"web": {"ports": [443, 80], "vcpus": 2, "role": "web", "nixconf": "web"}},
    "buckets": {"assets": {}},
    "nixconfs": {"web": {
      "source": "0c37a693bfd0425654577c4adacea46b6d665ca9a977cb8b4fdb9e60602ded20",
      "attr": "nixosConfigurations.web"}}
  },
  "notes": ["secret values are never exported", "b before a"]
})";

// Sections and ports stand in the program's order, not the answer's: nixconfs come before vms
// although kExport names vms first, and ports [443, 80] come out as 80, 443. The bucket without
// settings is kept as {}.
const char kExportYaml[] =
    "nixconfs:\n"
    "  web:\n"
    "    source: 0c37a693bfd0425654577c4adacea46b6d665ca9a977cb8b4fdb9e60602ded20\n"
    "    attr: nixosConfigurations.web\n"
    "vms:\n"
    "  web:\n"
    "    nixconf: web\n"
    "    role: web\n"
    "    vcpus: 2\n"
    "    ports:\n"
    "    - 80\n"
    "    - 443\n"
    "buckets:\n"
    "  assets: {}\n";

// Notes keep the order of the answer, while left-out names are sorted: zeta stands first in
// kExport, yet alpha is printed first.
const char kExportRemarks[] =
    "note: secret values are never exported\n"
    "note: b before a\n"
    "left out alpha: managed elsewhere\n"
    "left out zeta: not exportable\n";

Reply json_text(int status, std::string body) {
  return Reply{status, std::move(body), {{"content-type", "application/json"}}};
}

// The platform is a parameter so that the failure table can pass a fresh one in place of the
// fixture's.
RunOptions export_options(const StandIn& platform, const ScratchDir& dir, const Lines& extra) {
  return command_options("export", extra, platform.url(), dir.path().string());
}

class Export : public ::testing::Test {
 protected:
  RunResult run(const Lines& extra) const {
    return run_tarnhold(export_options(platform, dir, extra));
  }

  StandIn platform;
  ScratchDir dir;
};

TEST_F(Export, PrintsTheManifestAndItsRemarks) {
  platform.on("GET", "/v1/manifest", json_text(200, kExport));
  RunResult result = run({});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kExportYaml);
  EXPECT_EQ(result.err, kExportRemarks);
  EXPECT_EQ(request_lines(platform), kExportRequest);
}

TEST_F(Export, OutReplacesTheFileAndPrintsNothingElse) {
  platform.on("GET", "/v1/manifest", json_text(200, kExport));
  // The file exists beforehand, so the comparison below holds only if none of its old text
  // remains.
  dir.write("out.yaml", "an older and much longer text than the export's own lines\n");
  RunResult result = run({"-o", "out.yaml"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, kExportRemarks);
  EXPECT_EQ(dir.read("out.yaml"), kExportYaml);
  EXPECT_EQ(request_lines(platform), kExportRequest);
}

TEST_F(Export, WithoutRemarksStandardErrorStaysEmpty) {
  // The answer has neither notes nor omitted, so both may be absent; manifest may not, as the
  // undecodable row below shows.
  platform.on("GET", "/v1/manifest", json_text(200, R"({"manifest": {}})"));
  RunResult result = run({});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "{}\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(Export, OutToStandardOutputWritesThrough) {
  platform.on("GET", "/v1/manifest", json_text(200, kExport));
  // This path names the stream the program already has open, so the YAML must arrive there just as
  // it does without the option.
  RunResult result = run({"--out", "/dev/stdout"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kExportYaml);
  EXPECT_EQ(result.err, kExportRemarks);
}

TEST_F(Export, FailuresEndTheCommandWithTheirText) {
  struct Case {
    const char* name;
    Reply reply;
    Lines extra;
    std::string err;
  };
  // In the last row the remarks precede the error, so a failed write does not lose them. In the
  // other rows no export was decoded and there are none to print.
  const Case cases[] = {
      {"refused",
       json_text(503, R"({"code": "unavailable", "detail": "try later"})"),
       {},
       "tarnhold: GET /v1/manifest: 503 unavailable: try later\n"},
      {"undecodable",
       json_text(200, R"({"notes": []})"),
       {},
       "tarnhold: the export: missing field `manifest`\n"},
      {"manifest with an undeclared key",
       json_text(200, R"({"manifest": {"bucket": {}}})"),
       {},
       "tarnhold: the export: unknown field `bucket`, expected one of `policies`, `guardrails`, "
       "`roles`, `nixconfs`, `vms`, `domains`, `secrets`, `functions`, `disks`, `buckets`, "
       "`queues`, `tables`\n"},
      {"out in a missing folder",
       json_text(200, kExport),
       {"-o", "missing/out.yaml"},
       std::string(kExportRemarks) +
           "tarnhold: missing/out.yaml: No such file or directory (os error 2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A platform per row keeps the replies and recorded requests of one row out of the next.
    StandIn fresh;
    fresh.on("GET", "/v1/manifest", c.reply);
    RunResult result = run_tarnhold(export_options(fresh, dir, c.extra));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    // One request even after the 503: export does not try again.
    EXPECT_EQ(request_lines(fresh), kExportRequest);
  }
}

}  // namespace
}  // namespace tarnhold::testing
