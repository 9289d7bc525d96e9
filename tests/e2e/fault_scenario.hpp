#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/value.hpp"
#include "platform_answers.hpp"
#include "support/run_binary.hpp"
#include "support/scratch_dir.hpp"
#include "support/source_digest.hpp"
#include "support/stand_in.hpp"

// Helpers of the fault tests, in a namespace of their own so that they never
// meet the other end-to-end suites' helpers of the same names.
namespace tarnhold::testing::faults {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// What one row of a table run side by side left behind.
struct RowOutcome {
  StandIn platform;
  RunResult result;
  std::chrono::steady_clock::duration took{};
};

// Runs every row at once, each against its own platform as `script` sets it
// up, since rows wait out real pauses; `run` runs the program for a row.
template <class Row, class Script, class Run>
std::vector<std::unique_ptr<RowOutcome>> run_side_by_side(const std::vector<Row>& rows,
                                                          Script script, Run run) {
  std::vector<std::unique_ptr<RowOutcome>> outcomes;
  std::vector<std::thread> runs;
  for (const Row& row : rows) {
    auto& outcome = *outcomes.emplace_back(std::make_unique<RowOutcome>());
    script(row, outcome.platform);
    runs.emplace_back([&run, &outcome, &row] {
      const auto start = std::chrono::steady_clock::now();
      outcome.result = run(row, outcome.platform);
      outcome.took = std::chrono::steady_clock::now() - start;
    });
  }
  for (auto& thread : runs) thread.join();
  return outcomes;
}

inline constexpr char kWebFlake[] = "{ outputs = _: { web = 1; }; }\n";
inline constexpr char kApiFlake[] = "{ outputs = _: { api = 1; }; }\n";
// One nixconf and one function, each built from its own local source tree.
inline constexpr char kManifest[] =
    "nixconfs:\n"
    "  web:\n"
    "    source: web\n"
    "    attr: web\n"
    "functions:\n"
    "  api:\n"
    "    role: runner\n"
    "    handler:\n"
    "      source: api\n"
    "      attr: api\n";
inline constexpr char kReleasedNote[] =
    "The project is released; what was done is kept, and `tarnhold plan` shows what is left.\n";

inline json::Value await_step(std::string kind, std::string key, std::string name,
                              std::string number_key, std::uint64_t number) {
  return json::Value::Object{
      {"resource", key + "/" + name},
      {"summary", "await " + name},
      {"action",
       json::Value::Object{
           {"kind", std::move(kind)}, {std::move(key), name}, {std::move(number_key), number}}},
  };
}

inline json::Value build_step(std::string nixconf, std::uint64_t revision) {
  return await_step("await_build", "nixconf", std::move(nixconf), "revision", revision);
}

inline json::Value deployment_step(std::string function, std::uint64_t deployment) {
  return await_step("await_deployment", "function", std::move(function), "deployment", deployment);
}

inline json::Value plan_of(json::Value::Array steps, json::Value::Array missing = {}) {
  return json::Value::Object{{"steps", std::move(steps)}, {"missing_sources", std::move(missing)}};
}

// The lock's answer for apply a1 with fence 7.
inline Reply locked(json::Value plan) {
  return Reply::json(200, started(std::move(plan)));
}

inline Reply api_error(int status, std::string code, std::string detail = "") {
  return Reply::json(status, error_body(std::move(code), std::move(detail)));
}

inline Reply ticket_to(const StandIn& store, std::string source, std::string path) {
  return Reply::json(200, json::Value::Object{{"source", std::move(source)},
                                              {"url", store.url() + path},
                                              {"method", "PUT"},
                                              {"headers", json::Value::Object{}}});
}

// `reply` cut so that only `body_bytes` bytes of its body arrive before the
// connection closes (or, with `stall`, falls silent).
inline Reply cut_in_body(Reply reply, std::size_t body_bytes, bool stall = false) {
  reply.cut_after = format_reply(reply, false).size() - reply.body.size() + body_bytes;
  reply.stall = stall;
  return reply;
}

// `reply` of which only the status line arrives.
inline Reply status_line_only(Reply reply, bool stall = false) {
  reply.cut_after = format_reply(reply, false).find("\r\n") + 2;
  reply.stall = stall;
  return reply;
}

// An error text whose "{curl}" stands for the HTTP client's own description
// of a transport failure: one line of its own wording, never empty.
inline ::testing::AssertionResult matches_with_curl(std::string_view expected,
                                                    std::string_view actual) {
  const auto hole = expected.find("{curl}");
  if (hole == std::string_view::npos)
    return expected == actual ? ::testing::AssertionSuccess()
                              : ::testing::AssertionFailure() << "got: " << actual;
  const std::string_view before = expected.substr(0, hole);
  const std::string_view after = expected.substr(hole + 6);
  if (actual.size() <= before.size() + after.size() || !actual.starts_with(before) ||
      !actual.ends_with(after))
    return ::testing::AssertionFailure() << "got: " << actual;
  const std::string_view description =
      actual.substr(before.size(), actual.size() - before.size() - after.size());
  if (description.find('\n') != std::string_view::npos)
    return ::testing::AssertionFailure() << "description spans lines: " << actual;
  return ::testing::AssertionSuccess();
}

// A project folder holding kManifest and both source trees, and the platform
// the program talks to.
class FaultScenario : public ::testing::Test {
 protected:
  FaultScenario() {
    dir.write("tarnhold.yaml", kManifest);
    dir.write("web/flake.nix", kWebFlake);
    dir.write("api/flake.nix", kApiFlake);
  }

  RunResult run(Strings args, std::vector<SignalAt> signals = {}) const {
    return run_on(platform, std::move(args), std::move(signals));
  }

  RunResult run_on(const StandIn& target, Strings args, std::vector<SignalAt> signals = {},
                   std::string stdin_text = "") const {
    RunOptions options;
    options.args = std::move(args);
    options.env = client_environment(target.url());
    options.cwd = dir.path().string();
    options.signals = std::move(signals);
    options.stdin_text = std::move(stdin_text);
    options.timeout = 30s;
    return run_tarnhold(options);
  }

  Strings calls() const { return calls_to(platform); }

  bool manifest_untouched() const { return dir.read("tarnhold.yaml") == kManifest; }

  const std::string web_digest = flake_only_digest(kWebFlake);
  const std::string api_digest = flake_only_digest(kApiFlake);
  ScratchDir dir;
  StandIn platform;
};

}  // namespace tarnhold::testing::faults
