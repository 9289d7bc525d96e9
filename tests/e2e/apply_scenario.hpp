#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "support/run_binary.hpp"
#include "support/stand_in.hpp"

namespace tarnhold::testing {

using namespace std::chrono_literals;

inline constexpr char kDiskManifest[] = "disks:\n  data:\n    size_gib: 10\n";
inline constexpr char kDiskManifestJson[] = R"({"disks":{"data":{"size_gib":10}}})";
inline constexpr char kReleasedNote[] =
    "The project is released; what was done is kept, and `tarnhold plan` shows what is left.";
inline constexpr char kFirstInterrupt[] =
    "tarnhold: interrupted; releasing the project (interrupt again to exit at once)\n";
inline constexpr char kSecondInterrupt[] =
    "tarnhold: exiting; the project stays locked until the lease runs out or `tarnhold unlock`\n";

inline json::Value call_step(std::string resource, std::string summary, std::string method,
                             std::string path, json::Value::Array effects = {}) {
  json::Value::Object step{
      {"resource", std::move(resource)},
      {"summary", std::move(summary)},
      {"action", json::Value::Object{{"kind", "call"},
                                     {"call", json::Value::Object{{"method", std::move(method)},
                                                                  {"path", std::move(path)}}}}},
  };
  if (!effects.empty()) step.emplace("effects", std::move(effects));
  return step;
}

inline json::Value build_step(std::string nixconf, std::uint64_t revision) {
  return json::Value::Object{
      {"resource", "nixconf/" + nixconf},
      {"summary", "build " + nixconf},
      {"action",
       json::Value::Object{
           {"kind", "await_build"}, {"nixconf", std::move(nixconf)}, {"revision", revision}}},
  };
}

inline json::Value plan_of(json::Value::Array steps) {
  return json::Value::Object{{"steps", std::move(steps)}};
}

// The lock's answer for apply a1 with fence 7.
inline json::Value started(json::Value plan) {
  return json::Value::Object{
      {"id", "a1"}, {"fence", 7u}, {"expires_at", 1'700'000'300'000u}, {"plan", std::move(plan)}};
}

inline json::Value error_body(std::string code, std::string detail = "") {
  return json::Value::Object{{"code", std::move(code)}, {"detail", std::move(detail)}};
}

// The member reached by `keys` in turn, or nullptr where one is missing.
inline const json::Value* member(const json::Value* value,
                                 std::initializer_list<const char*> keys) {
  for (const char* key : keys) value = value != nullptr ? value->find(key) : nullptr;
  return value;
}

// A working directory holding a manifest, and the stand-in platform the
// program is pointed at.
class ApplyScenario : public ::testing::Test {
 public:
  ApplyScenario() {
    static std::atomic<int> made{0};
    dir = std::filesystem::temp_directory_path() /
          ("tarnhold_apply_" + std::to_string(::getpid()) + "_" + std::to_string(++made));
    std::filesystem::create_directories(dir);
    write("tarnhold.yaml", kDiskManifest);
  }
  ~ApplyScenario() override { std::filesystem::remove_all(dir); }

  void write(const std::filesystem::path& name, std::string_view text) const {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << text;
  }

  // Both plan requests answer `plan`, and the lock takes it.
  void plans_and_locks(const json::Value& plan, Reply finish = Reply{204}) {
    platform.on("POST", "/v1/plan", Reply::json(200, plan));
    platform.on("POST", "/v1/applies", Reply::json(200, started(plan)));
    platform.on("POST", "/v1/applies/a1/finish", std::move(finish));
    platform.on("DELETE", "/v1/applies/a1", Reply{204});
  }

  RunResult apply(std::vector<std::string> args = {}, std::vector<SignalAt> signals = {}) const {
    return apply_on(platform, std::move(args), std::move(signals));
  }

  // `tarnhold apply` with `args` in the scenario's directory, against `target`.
  RunResult apply_on(const StandIn& target, std::vector<std::string> args = {},
                     std::vector<SignalAt> signals = {}) const {
    RunOptions options;
    options.args = {"apply"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = client_environment(target.url());
    options.cwd = dir.string();
    options.signals = std::move(signals);
    options.timeout = 30s;
    return run_tarnhold(options);
  }

  std::vector<std::string> calls() const { return calls_to(platform); }

  // Each request as "METHOD path", with " [apply header value]" when it carried one.
  static std::vector<std::string> calls_to(const StandIn& target) {
    std::vector<std::string> out;
    for (const auto& request : target.requests()) {
      std::string line = request.method + " " + request.path();
      if (auto apply = request.header("corvane-apply")) line += " [" + *apply + "]";
      out.push_back(std::move(line));
    }
    return out;
  }

  StandIn platform;
  std::filesystem::path dir;
};

// A manifest whose one nixconf names a local source tree, and a platform that
// reports that source missing on the first plan request only, takes its
// upload, and then plans and locks `plan`. The "uploaded source" line on
// standard error then marks the moment just before the second plan request.
class UploadingScenario : public ApplyScenario {
 protected:
  UploadingScenario() {
    write("tarnhold.yaml", "nixconfs:\n  web:\n    source: ./web\n    attr: web\n");
    write("web/flake.nix", "{ outputs = _: { }; }\n");
  }

  void plans_and_locks_after_upload(const json::Value& plan,
                                    std::chrono::milliseconds second_plan_delay = 0ms,
                                    std::chrono::milliseconds lock_delay = 0ms) {
    plans_and_locks_after_upload(platform, plan, second_plan_delay, lock_delay);
  }

  static void plans_and_locks_after_upload(StandIn& platform, const json::Value& plan,
                                           std::chrono::milliseconds second_plan_delay,
                                           std::chrono::milliseconds lock_delay) {
    auto answered = std::make_shared<std::atomic<int>>(0);
    platform.on("POST", "/v1/plan", [plan, answered, second_plan_delay](const RecordedRequest& r) {
      Reply reply = Reply::json(200, plan);
      if (++*answered == 1) {
        json::Value missing = plan;
        auto body = json::parse(r.body);
        const json::Value* source = body ? member(&*body, {"nixconfs", "web", "source"}) : nullptr;
        if (source != nullptr)
          missing.if_object()->emplace("missing_sources", json::Value::Array{*source});
        return Reply::json(200, missing);
      }
      reply.delay = second_plan_delay;
      return reply;
    });
    platform.on("POST", "/v1/nixconfs/web/uploads",
                Reply::json(200, json::Value::Object{{"source", "nixconf web"},
                                                     {"url", platform.url() + "/store/web"},
                                                     {"method", "PUT"},
                                                     {"headers", json::Value::Object{}}}));
    platform.on("PUT", "/store/web", Reply{200});
    Reply lock = Reply::json(200, started(plan));
    lock.delay = lock_delay;
    platform.on("POST", "/v1/applies", lock);
    platform.on("POST", "/v1/applies/a1/finish", Reply{204});
    platform.on("DELETE", "/v1/applies/a1", Reply{204});
  }
};

}  // namespace tarnhold::testing
