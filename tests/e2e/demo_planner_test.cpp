/*
 * Tests the planner behind the demo platform by calling it directly, without the program or a
 * server. Each test turns JSON texts into manifests, sets what the platform already has, calls
 * `plan_changes` and compares the resulting plan. Most of the comparison goes through one text
 * line per step, which shows order, effects and request together. The other tests look at the
 * exact JSON of actions, the numbers of awaited builds, and sources that are missing or not
 * digests.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "json/text_reader.hpp"
#include "json/write.hpp"
#include "manifest/manifest_json_read.hpp"
#include "manifest/manifest_json_write.hpp"
#include "support/demo_planner.hpp"

namespace tarnhold::testing {
namespace {

// Two well-formed digests, 64 lowercase characters each. The last test shows the limits: 64
// capital letters are refused, and so are 65 characters.
const std::string kWeb(64, 'a');
const std::string kWorker(64, 'b');

// A manifest as the platform holds it: read and written back, so that the
// test texts may spell out defaults.
json::Value manifest(std::string_view text) {
  auto value = json::parse(text);
  // An `EXPECT` because the fatal `ASSERT` macros can be used only in functions returning void.
  EXPECT_TRUE(value) << text;
  auto read = manifest_from_value(std::move(*value));
  EXPECT_TRUE(read) << read.error().text();
  return manifest_to_value(*read);
}

// "resource: summary [effects] -> METHOD path" per call step,
// "resource: summary (wait)" per wait step.
std::vector<std::string> step_lines(const json::Value& plan) {
  std::vector<std::string> lines;
  for (const auto& step : *plan.find("steps")->if_array()) {
    std::string line = fmt::format("{}: {}", *step.find("resource")->if_string(),
                                   *step.find("summary")->if_string());
    // A step without effects has no such member, and its line then has no brackets; `[data-loss]`
    // appears only if the plan says so.
    if (const json::Value* effects = step.find("effects")) {
      std::vector<std::string> names;
      for (const auto& e : *effects->if_array()) names.push_back(*e.if_string());
      line += fmt::format(" [{}]", fmt::join(names, ", "));
    }
    const json::Value& action = *step.find("action");
    // An action either holds a `call` object or is a wait, which sends nothing and so has no
    // method or path to show.
    if (const json::Value* call = action.find("call"))
      line += fmt::format(" -> {} {}", *call->find("method")->if_string(),
                          *call->find("path")->if_string());
    else
      line += " (wait)";
    lines.push_back(std::move(line));
  }
  return lines;
}

// What the planner is told about the platform. Both digests count as received from the start, so a
// test gets missing sources only if it changes that.
struct Platform {
  json::Value applied = json::Value::Object{};
  std::set<std::string> received{kWeb, kWorker};
  Revisions builds;
  Revisions deployments;

  // Tests set the fields first and call this in the same expression as the planner.
  PlatformView view() const { return {applied, received, builds, deployments}; }
};

// Each case compares an applied manifest with a wanted one. Order is part of the result: "B" comes
// before "b" because bytes are compared, the policy comes first although the text puts it last,
// and removals follow all creations and changes. In the last case the resource keeps the name
// `a/b?c d`, while the path has it escaped as `a%2Fb%3Fc%20d` so that the slash does not split it.
TEST(DemoPlanner, StepsFollowTheDifferences) {
  struct Case {
    const char* what;
    const char* applied;
    const char* wanted;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"nothing to do", "{}", "{}", {}},
      {"an equal record needs no step, also when the wanted one spells out a default",
       R"({"vms":{"web":{"nixconf":"web","role":"web"}}})",
       R"({"vms":{"web":{"nixconf":"web","role":"web","vcpus":1}}})",
       {}},
      {"sections in manifest order, names in byte order",
       "{}",
       R"({"vms":{"web":{"nixconf":"n","role":"r"}},"disks":{"b":{"size_gib":1},"B":{"size_gib":2}},
           "policies":{"p":{"document":null}}})",
       {"policy/p: create policy p -> PUT /v1/policies/p",
        "vm/web: create vm web -> PUT /v1/vms/web", "disk/B: create disk B -> PUT /v1/disks/B",
        "disk/b: create disk b -> PUT /v1/disks/b"}},
      {"a resized disk loses its data",
       R"({"disks":{"data":{"size_gib":20}}})",
       R"({"disks":{"data":{"size_gib":40}}})",
       {"disk/data: change disk data [data-loss] -> PUT /v1/disks/data"}},
      {"a changed vm restarts, a new one does not",
       R"({"vms":{"a":{"nixconf":"n","role":"r"}}})",
       R"({"vms":{"a":{"nixconf":"n","role":"r","memory_mib":1024},"b":{"nixconf":"n","role":"r"}}})",
       {"vm/a: change vm a [interruption] -> PUT /v1/vms/a", "vm/b: create vm b -> PUT /v1/vms/b"}},
      {"a domain changes an endpoint",
       "{}",
       R"({"domains":{"www":{"vm":"web","port":443}}})",
       {"domain/www: create domain www [endpoint-change] -> PUT /v1/domains/www"}},
      {"access changes with a role's policies or a policy's document, not with a description",
       R"({"roles":{"a":{"policies":["p"]},"b":{}},"policies":{"p":{"document":1},"q":{"document":1}}})",
       R"({"roles":{"a":{"policies":["p"],"description":"d"},"b":{"policies":["p"]}},
           "policies":{"p":{"document":2},"q":{"document":1,"description":"d"}}})",
       {"policy/p: change policy p [access-change] -> PUT /v1/policies/p",
        "policy/q: change policy q -> PUT /v1/policies/q",
        "role/a: change role a -> PUT /v1/roles/a",
        "role/b: change role b [access-change] -> PUT /v1/roles/b"}},
      {"removals come last; those of data lose it",
       R"({"buckets":{"logs":{}},"vms":{"old":{"nixconf":"n","role":"r"}}})",
       R"({"queues":{"jobs":{}}})",
       {"queue/jobs: create queue jobs -> PUT /v1/queues/jobs",
        "vm/old: delete vm old -> DELETE /v1/vms/old",
        "bucket/logs: delete bucket logs [data-loss] -> DELETE /v1/buckets/logs"}},
      {"a name is one path segment however it is spelled",
       "{}",
       R"({"buckets":{"a/b?c d":{}}})",
       {"bucket/a/b?c d: create bucket a/b?c d -> PUT /v1/buckets/a%2Fb%3Fc%20d"}},
  };
  for (const auto& c : cases) {
    Platform platform;
    // Both sides go through the same reading and writing, which is why a spelled-out `"vcpus":1`
    // equals a record that leaves it out and yields no step.
    platform.applied = manifest(c.applied);
    auto plan = plan_changes(manifest(c.wanted), platform.view());
    ASSERT_TRUE(plan) << c.what << ": " << plan.error();
    EXPECT_EQ(step_lines(*plan), c.steps) << c.what;
    // With nothing to upload the member is left out altogether, not given as an empty list.
    EXPECT_EQ(plan->find("missing_sources"), nullptr) << c.what;
  }
}

// The body is the record in its written form: `delay_s` of 0 is the default and disappears,
// `retention_s` of 60 stays.
TEST(DemoPlanner, ACallCarriesTheRecordAsWritten) {
  Platform platform;
  auto plan = plan_changes(manifest(R"({"queues":{"jobs":{"delay_s":0,"retention_s":60}}})"),
                           platform.view());
  ASSERT_TRUE(plan);
  const json::Value& step = (*plan->find("steps")->if_array())[0];
  EXPECT_EQ(
      json::to_compact_text(*step.find("action")),
      R"({"call":{"body":{"retention_s":60},"method":"PUT","path":"/v1/queues/jobs"},"kind":"call"})");
}

TEST(DemoPlanner, BuildsAndDeploymentsAreAwaitedWithTheirNextNumber) {
  Platform platform;
  // Revisions 1 and 2 exist, so the changed nixconf is expected to build as 3. The function has no
  // deployments yet and starts at 1.
  platform.builds["web"] = {{1, 0}, {2, 0}};
  // Doubled braces are literal ones in a format string; `{0}` and `{1}` take the two digests.
  auto wanted = manifest(fmt::format(
      R"({{"nixconfs":{{"web":{{"source":"{0}","attr":"web"}}}},
          "functions":{{"resize":{{"role":"r","handler":{{"source":"{1}","attr":"h"}}}}}}}})",
      kWeb, kWorker));
  auto plan = plan_changes(wanted, platform.view());
  ASSERT_TRUE(plan);
  EXPECT_EQ(step_lines(*plan),
            (std::vector<std::string>{
                "nixconf/web: create nixconf web -> PUT /v1/nixconfs/web",
                "nixconf/web: build nixconf web revision 3 (wait)",
                "function/resize: create function resize -> PUT /v1/functions/resize",
                "function/resize: deploy function resize deployment 1 (wait)",
            }));
  // Each creation is followed directly by its wait, so the waits sit at indexes 1 and 3.
  const auto& steps = *plan->find("steps")->if_array();
  EXPECT_EQ(json::to_compact_text(*steps[1].find("action")),
            R"({"kind":"await_build","nixconf":"web","revision":3})");
  EXPECT_EQ(json::to_compact_text(*steps[3].find("action")),
            R"({"deployment":1,"function":"resize","kind":"await_deployment"})");
  // Waits do not count as calls: two of the four steps remain.
  EXPECT_EQ(count_call_steps(*plan), 2u);
}

TEST(DemoPlanner, ListsEachSourceNotReceivedOnceInOrder) {
  Platform platform;
  // Replaces the default set, leaving the worker digest and the one made of "c" as not received.
  platform.received = {kWeb};
  const std::string c(64, 'c');
  auto wanted = manifest(fmt::format(
      R"({{"nixconfs":{{"a":{{"source":"{0}","attr":"x"}},"b":{{"source":"{1}","attr":"x"}},
                        "c":{{"source":"{2}","attr":"x"}}}},
          "functions":{{"f":{{"role":"r","handler":{{"source":"{0}","attr":"h"}}}}}}}})",
      c, kWeb, kWorker));
  auto plan = plan_changes(wanted, platform.view());
  ASSERT_TRUE(plan);
  // The "c" digest is used by a nixconf and a function but listed once. It is also met first, in
  // nixconf `a`, yet comes second: the list is sorted by digest, not by first use.
  EXPECT_EQ(json::to_compact_text(*plan->find("missing_sources")),
            fmt::format(R"(["{}","{}"])", kWorker, c));
}

// A path, a digest in capitals and one that is a character too long. All three pass the manifest
// reader, so the refusal has to come from the planner, as an error in place of a plan.
TEST(DemoPlanner, RefusesASourceThatIsNoDigest) {
  Platform platform;
  for (const std::string& source : {std::string("./web"), std::string(64, 'A'), kWeb + "a"}) {
    auto plan = plan_changes(
        manifest(fmt::format(R"({{"nixconfs":{{"web":{{"source":"{}","attr":"x"}}}}}})", source)),
        platform.view());
    ASSERT_FALSE(plan) << source;
    EXPECT_EQ(plan.error(), fmt::format("nixconf web: the source \"{}\" is not a content digest; "
                                        "upload the source first",
                                        source));
  }
}

}  // namespace
}  // namespace tarnhold::testing
