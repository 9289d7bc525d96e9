/*
 * Generates manifests of many policies and runs the program on them as a child process. One test
 * compares a small and a large manifest that both fail at their last policy, and requires time and
 * peak memory to grow about as the file does. The other sends a manifest that loads and compares
 * the body the platform receives with JSON generated alongside the YAML. Both rely on the
 * generator writing the two texts and the policy count in the same loop.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "support/run_binary.hpp"
#include "support/scratch_dir.hpp"
#include "support/stand_in.hpp"

namespace tarnhold::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1 << 20;
// Under the sanitizers every byte costs several times as much.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kLargeBytes = 30 * kMiB;
#else
constexpr std::size_t kLargeBytes = 100 * kMiB;
#endif
// A tenth of the large size, so linear growth means a ratio of about 10 in the tests below.
constexpr std::size_t kSmallBytes = kLargeBytes / 10;
// Must equal the number of lines the YAML template below writes for one policy, since the expected
// error line is computed from it.
constexpr std::size_t kLinesPerPolicy = 8;

// A manifest of many policies, as YAML and as the JSON body the platform
// receives for it. With `broken_tail` a last policy misspells `document`,
// so the whole file is read before it fails.
struct Generated {
  std::string yaml;
  std::string json;
  // Leaves out the broken tail, which is not counted as a policy.
  std::size_t policies = 0;
};

// The size is checked before each policy is added, so the YAML ends at the first policy that
// reaches `at_least_bytes`, and the broken tail comes on top.
Generated many_policies(std::size_t at_least_bytes, bool broken_tail) {
  Generated out;
  // The 256 spare bytes hold the part of the last policy that goes past the limit, and the tail,
  // without another allocation.
  out.yaml.reserve(at_least_bytes + 256);
  out.json.reserve(at_least_bytes + 256);
  out.yaml = "policies:\n";
  out.json = "{\"policies\":{";
  for (std::size_t i = 0; out.yaml.size() < at_least_bytes; ++i, ++out.policies) {
    fmt::format_to(std::back_inserter(out.yaml),
                   "  p{0:08}:\n"
                   "    description: reads the bucket of team {0}\n"
                   "    document:\n"
                   "      Version: \"2012-10-17\"\n"
                   "      Statement:\n"
                   "        - Effect: Allow\n"
                   "          Action: [get, put, list]\n"
                   "          Resource: \"store:bucket-{0:08}/*\"\n",
                   i);
    // The keys are in alphabetical order, unlike in the YAML, because the request body is compared
    // as text. The eight-digit padding keeps the policy names in that order too. Argument {1} is
    // the comma, empty before the first policy.
    fmt::format_to(std::back_inserter(out.json),
                   "{1}\"p{0:08}\":{{\"description\":\"reads the bucket of team {0}\","
                   "\"document\":{{\"Statement\":[{{\"Action\":[\"get\",\"put\",\"list\"],"
                   "\"Effect\":\"Allow\",\"Resource\":\"store:bucket-{0:08}/*\"}}],"
                   "\"Version\":\"2012-10-17\"}}}}",
                   i, i == 0 ? "" : ",");
  }
  out.json += "}}";
  if (broken_tail) out.yaml += "  zz:\n    documnt: {}\n";
  return out;
}

struct Measured {
  RunResult result;
  Clock::duration took{};
};

Measured plan_in(const ScratchDir& dir, const std::string& file, const StandIn& platform) {
  RunOptions options;
  options.args = {"plan", "--file", file};
  options.env = client_environment(platform.url());
  options.cwd = dir.path().string();
  // Longer than the 60 seconds the test allows, so a run that is merely too slow still ends and
  // gets measured.
  options.timeout = 120s;
  // The time covers the whole run, with the start of the process.
  const auto start = Clock::now();
  Measured measured{run_tarnhold(options), {}};
  measured.took = Clock::now() - start;
  return measured;
}

std::string unknown_field_error(const std::string& file, std::size_t policies) {
  return fmt::format(
      "tarnhold: {}: policies.zz: unknown field `documnt`, expected `description` or "
      "`document` at line {} column 5\n",
      file, kLinesPerPolicy * policies + 3);
}

TEST(LargeManifest, ReadsWholeAndFailsAtItsEndInLinearTimeAndMemory) {
  ScratchDir dir;
  std::size_t policies[2];
  for (auto [i, bytes] : {std::pair{0, kSmallBytes}, {1, kLargeBytes}}) {
    Generated broken = many_policies(bytes, true);
    dir.write(i == 0 ? "small.yaml" : "large.yaml", broken.yaml);
    policies[i] = broken.policies;
  }
  // Nothing is scripted, as neither run may get as far as a request; one server records both.
  StandIn platform;
  const Measured small = plan_in(dir, "small.yaml", platform);
  const Measured large = plan_in(dir, "large.yaml", platform);
  EXPECT_EQ(small.result.status, 1);
  EXPECT_EQ(small.result.err, unknown_field_error("small.yaml", policies[0]));
  EXPECT_EQ(large.result.status, 1);
  EXPECT_EQ(large.result.err, unknown_field_error("large.yaml", policies[1]));
  EXPECT_EQ(large.result.out, "");
  EXPECT_TRUE(platform.requests().empty());

  const double input_ratio =
      static_cast<double>(std::filesystem::file_size(dir.path() / "large.yaml")) /
      static_cast<double>(std::filesystem::file_size(dir.path() / "small.yaml"));
  // The program holds the whole text, so its peak must exceed it: a zero
  // here would make the ratio below meaningless.
  ASSERT_GT(static_cast<std::size_t>(small.result.peak_rss_kib) * 1024, kSmallBytes);
  const double memory_ratio = static_cast<double>(large.result.peak_rss_kib) /
                              static_cast<double>(small.result.peak_rss_kib);
  const double time_ratio = std::chrono::duration<double>(large.took).count() /
                            std::chrono::duration<double>(small.took).count();
  // With an input ratio of 10 the peak may grow 13-fold and the time 20-fold, while quadratic
  // growth would come near 100-fold.
  EXPECT_LT(memory_ratio, input_ratio * 1.3) << large.result.peak_rss_kib << " KiB";
  EXPECT_LT(time_ratio, input_ratio * 2) << std::chrono::duration<double>(large.took).count();
  // A program slow on both files would pass the ratios, so the large run has a fixed limit as
  // well.
  EXPECT_LT(large.took, 60s);
}

TEST(LargeManifest, ALargeManifestThatLoadsGoesToThePlatformWhole) {
  ScratchDir own;
  const Generated manifest = many_policies(kSmallBytes, false);
  own.write("tarnhold.yaml", manifest.yaml);
  StandIn platform;
  // This one reply answers both plan requests counted below.
  platform.on("POST", "/v1/plan",
              Reply{200, R"({"steps":[],"missing_sources":[]})", {{"content-type", "json"}}});
  const Measured run = plan_in(own, "tarnhold.yaml", platform);
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, "Nothing to change.\n");
  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.body.size(), manifest.json.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of text on a mismatch.
    EXPECT_TRUE(request.body == manifest.json);
  }
}

}  // namespace
}  // namespace tarnhold::testing
