#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "platform_answers.hpp"
#include "support/run_binary.hpp"
#include "support/scratch_dir.hpp"
#include "support/stand_in.hpp"

namespace tarnhold::testing {

using namespace std::chrono_literals;

inline constexpr char kDiskManifest[] = "disks:\n  data:\n    size_gib: 10\n";
inline constexpr char kDiskManifestJson[] = R"({"disks":{"data":{"size_gib":10}}})";
inline constexpr char kReleasedNote[] =
    "The project is released; what was done is kept, and `tarnhold plan` shows what is left.";
inline constexpr char kSecondInterrupt[] =
    "tarnhold: exiting; the project stays locked until the lease runs out or `tarnhold unlock`\n";

// Builds a step that waits for a build instead of making a call. Braced initializers are evaluated
// left to right, so both strings made from nixconf are finished before it is moved from; moving
// the action entry to the front would break them.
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

// The member reached by `keys` in turn, or nullptr where one is missing.
inline const json::Value* member(const json::Value* value,
                                 std::initializer_list<const char*> keys) {
  // Once a key is missing, value stays null through the remaining keys, so a null start or a gap
  // at any depth ends as nullptr.
  for (const char* key : keys) value = value != nullptr ? value->find(key) : nullptr;
  return value;
}

// A working directory holding a manifest, and the stand-in platform the
// program is pointed at.
class ApplyScenario : public ::testing::Test {
 public:
  ApplyScenario() { write("tarnhold.yaml", kDiskManifest); }

  void write(const std::filesystem::path& name, std::string_view text) const {
    dir.write(name, text);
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
    RunOptions options = command_options("apply", args, target.url(), dir.path().string());
    options.signals = std::move(signals);
    options.timeout = 30s;
    return run_tarnhold(options);
  }

  std::vector<std::string> calls() const { return calls_to(platform); }

  StandIn platform;
  ScratchDir dir;
};

// A manifest whose one nixconf names a local source tree, and a platform that
// reports that source missing on the first plan request only, takes its
// upload, and then plans and locks `plan`. The "uploaded source" line on
// standard error then marks the moment just before the second plan request.
class UploadingScenario : public ApplyScenario {
 protected:
  // The base constructor has already run, so this overwrites the disk manifest it wrote.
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
    // The handler outlives this function and has to be copyable, which an atomic is not; hence the
    // shared pointer. The count is atomic because requests may be answered on other threads.
    auto answered = std::make_shared<std::atomic<int>>(0);
    platform.on("POST", "/v1/plan", [plan, answered, second_plan_delay](const RecordedRequest& r) {
      Reply reply = Reply::json(200, plan);
      if (++*answered == 1) {
        json::Value missing = plan;
        // The source is taken from the request itself and echoed back as missing, so the test
        // needn't know how the program describes it. If the body doesn't parse or has no such
        // member, the plain plan goes back and no upload is asked for.
        auto body = json::parse(r.body);
        const json::Value* source = body ? member(&*body, {"nixconfs", "web", "source"}) : nullptr;
        if (source != nullptr)
          missing.if_object()->emplace("missing_sources", json::Value::Array{*source});
        // This first reply is never delayed; second_plan_delay applies from the second request on.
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
