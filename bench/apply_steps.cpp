// Applies a saved plan of 2,000 call steps with the tarnhold binary against the
// stand-in platform, then has one curl process send the same 2,000 calls
// (method, path, body, headers) to another stand-in, and reports the rate of
// each, the connections each opened, and their ratio. Both are timed as whole
// processes, start-up included; the apply also sends its plan, lock and finish.
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/run_binary.hpp"
#include "support/stand_in.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tarnhold::testing::Reply;
using tarnhold::testing::StandIn;
constexpr int kSteps = 2000;
constexpr char kApplyHeader[] = "a1:7";  // the apply's id and fence, as the lock answers

std::string step_path(int i) {
  return fmt::format("/v1/vms/vm-{}", i);
}

std::string step_body(int i) {
  return fmt::format(R"({{"memory_mib":1024,"n":{}}})", i);
}

// The plan's JSON text: every step a PUT with a small body.
std::string plan_text() {
  std::string text = R"({"steps":[)";
  for (int i = 0; i < kSteps; ++i) {
    if (i > 0) text += ',';
    text += fmt::format(
        R"({{"resource":"vm/vm-{0}","summary":"update vm vm-{0}","action":{{"kind":"call",)"
        R"("call":{{"method":"PUT","path":"{1}","body":{2}}}}}}})",
        i, step_path(i), step_body(i));
  }
  return text + "]}";
}

Reply json_reply(std::string text) {
  return Reply{200, std::move(text), {{"Content-Type", "application/json"}}};
}

// The text as it stands between double quotes in a curl config file.
std::string config_quoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Every step's call is answered alike, by both platforms.
void answer_calls(StandIn& platform) {
  platform.otherwise([](const tarnhold::testing::RecordedRequest&) { return Reply{200, "{}"}; });
}

struct Run {
  double rate = 0;
  std::size_t connections = 0;
};

Run apply_rate(const std::filesystem::path& dir, const std::string& plan) {
  StandIn platform;
  answer_calls(platform);
  platform.on("POST", "/v1/plan", json_reply(plan));
  platform.on(
      "POST", "/v1/applies",
      json_reply(R"({"id":"a1","fence":7,"expires_at":1700000300000,"plan":)" + plan + "}"));
  tarnhold::testing::RunOptions options;
  options.args = {"apply", "--plan", "saved.json"};
  options.env = tarnhold::testing::client_environment(platform.url());
  options.cwd = dir.string();
  options.timeout = std::chrono::minutes(5);
  auto start = Clock::now();
  auto result = tarnhold::testing::run_tarnhold(options);
  std::chrono::duration<double> took = Clock::now() - start;
  if (result.status != 0 || !result.out.ends_with("Applied.\n"))
    throw std::runtime_error("the apply failed: " + result.err);
  if (platform.requests().size() != kSteps + 3)
    throw std::runtime_error("the apply sent an unexpected number of requests");
  return {kSteps / took.count(), platform.connections()};
}

Run curl_rate(const std::filesystem::path& dir) {
  StandIn platform;
  answer_calls(platform);
  const std::filesystem::path config_path = dir / "curl.config";
  {
    std::ofstream config(config_path);
    for (int i = 0; i < kSteps; ++i) {
      if (i > 0) config << "next\n";
      config << fmt::format(
          "url = \"{}{}\"\nrequest = \"PUT\"\ndata-binary = \"{}\"\n"
          "header = \"authorization: Bearer bench:token\"\n"
          "header = \"content-type: application/json\"\n"
          "header = \"corvane-apply: {}\"\noutput = /dev/null\n",
          platform.url(), step_path(i), config_quoted(step_body(i)), kApplyHeader);
    }
  }
  std::string command = fmt::format("curl --silent --show-error --fail --http1.1 --config '{}'",
                                    config_path.string());
  auto start = Clock::now();
  int status = std::system(command.c_str());
  std::chrono::duration<double> took = Clock::now() - start;
  if (status != 0) throw std::runtime_error("curl failed");
  if (platform.requests().size() != kSteps)
    throw std::runtime_error("curl sent an unexpected number of requests");
  return {kSteps / took.count(), platform.connections()};
}

}  // namespace

int main() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / fmt::format("bench-apply-steps-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const std::string planned = plan_text();
  std::ofstream(dir / "saved.json") << R"({"manifest":{},"plan":)" << planned << "}";

  // Rounds alternate and the best of each side counts, so neither gains from
  // the machine's moods (frequency, scheduling) more than the other.
  Run apply;
  Run curl;
  try {
    for (int round = 0; round < 3; ++round) {
      Run a = apply_rate(dir, planned);
      if (a.rate > apply.rate) apply = a;
      Run c = curl_rate(dir);
      if (c.rate > curl.rate) curl = c;
    }
  } catch (const std::exception& error) {
    std::filesystem::remove_all(dir);
    fmt::print(stderr, "bench_apply_steps: {}\n", error.what());
    return 1;
  }
  std::filesystem::remove_all(dir);
  fmt::print("steps:              {} PUT calls with a JSON body, each side\n", kSteps);
  fmt::print("tarnhold apply:     {:.0f} steps/s over {} connection(s)\n", apply.rate,
             apply.connections);
  fmt::print("curl (one process): {:.0f} requests/s over {} connection(s)\n", curl.rate,
             curl.connections);
  fmt::print("rate ratio:         {:.2f} (target at least 0.80)\n", apply.rate / curl.rate);
  return 0;
}
