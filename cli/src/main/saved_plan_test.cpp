/*
 * Checks the saved plan file in both directions: saved_plan_json against fixed text, and
 * read_saved_plan against hand-written input and against what saved_plan_json wrote. Random round
 * trips take their cases from PlanGenerator, which draws texts, bodies and manifests from
 * ManifestGenerator and the rest from its own number stream. Reads are compared through
 * expect_same, while refused texts are compared by the full error message with its position. The
 * depth tests pin the nesting that the manifest and the plan are each granted inside the file, on
 * both sides of the limit.
 */
#include "main/saved_plan.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "plan/plan.hpp"
#include "support/manifest_generator.hpp"
#include "support/plan_steps.hpp"

namespace tarnhold {
namespace {

// An ASSERT in a helper returns from the helper alone, so the calling test goes on with its next
// variant or seed. The label is what tells which one failed.
void expect_same(const Saved& actual, const Saved& expected, const std::string& label) {
  EXPECT_TRUE(actual.manifest == expected.manifest) << label;
  // Sizes come first because steps_equal is told to compare a given number of steps, and that
  // number must hold for both vectors.
  ASSERT_EQ(actual.plan.steps.size(), expected.plan.steps.size()) << label;
  EXPECT_TRUE(steps_equal(actual.plan.steps, expected.plan.steps, expected.plan.steps.size()))
      << label;
  EXPECT_EQ(actual.plan.missing_sources, expected.plan.missing_sources) << label;
}

// Plans for round trips, the same for the same seed: texts and bodies come
// from the manifest generator, so they hold every kind of character, number
// kind and nesting that manifests do.
class PlanGenerator {
 public:
  // One seed starts both streams, so the seed printed by a failing test is enough to build the
  // same case again.
  explicit PlanGenerator(std::uint64_t seed) : state_(seed), values_(seed) {}

  // Braces evaluate their items from left to right, so the manifest is drawn from values_ before
  // the plan. Swapping the two would change the case that a seed stands for.
  Saved saved() { return Saved{values_.manifest(), plan()}; }

 private:
  Plan plan() {
    Plan plan;
    // The count is drawn once, in the loop's initializer: below(6) gives 0 to 5 steps, so empty
    // plans turn up too.
    for (std::uint64_t n = below(6); n > 0; --n) plan.steps.push_back(step());
    for (std::uint64_t n = below(4); n > 0; --n) plan.missing_sources.insert(values_.text());
    return plan;
  }

  Step step() {
    // The resource, the summary and the action are drawn in this order, and the effects after
    // them. The order is part of what makes a seed repeatable.
    Step step{values_.text(), values_.text(), {}, action()};
    // Gives 0 to 3 effects, and the same effect may come up twice in one step. The reader has to
    // keep repeats and their order.
    for (std::uint64_t n = below(4); n > 0; --n)
      step.effects.push_back(static_cast<Effect>(below(4)));
    return step;
  }

  // Picks one of the three action kinds with about equal odds. Each return converts its own struct
  // to the Action variant, so a new kind needs a case here and a larger bound in the switch.
  Action action() {
    switch (below(3)) {
      case 0: {
        CallAction action;
        action.call.method = values_.text();
        action.call.path = values_.text();
        // Two calls in three try for a body, so both the written and the omitted member are
        // covered.
        if (below(3) != 0) {
          json::Value body = values_.document();
          // A null document leaves the body unset, so a generated body is either absent or
          // something other than null. Round trips therefore say nothing about a body that is set
          // to null.
          if (!body.is_null()) action.call.body = std::move(body);
        }
        action.retry_on_conflict = below(2) == 0;
        return action;
      }
      case 1:
        return AwaitBuild{values_.text(), number()};
      default:
        return AwaitDeployment{values_.text(), number()};
    }
  }

  // A third of the draws is zero and a third is 2^64 - 1, the ends of the range. The largest value
  // would not survive a pass through a double, which has 53 bits of precision.
  std::uint64_t number() {
    switch (below(3)) {
      case 0:
        return 0;
      case 1:
        return 18446744073709551615u;
      default:
        return next();
    }
  }

  // The state advances by an odd constant modulo 2^64, so it runs through all 2^64 values before
  // repeating. The shifts and multiplications then spread each state over the whole word. Unsigned
  // overflow is defined to wrap, so a seed gives the same numbers on each platform.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // The bound must not be zero. The result lies between 0 and bound - 1, as below(4) gives 0, 1, 2
  // or 3.
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }

  // Moved on by next() alone; values_ is a separate generator that merely starts from the same
  // seed.
  std::uint64_t state_;
  ManifestGenerator values_;
};

// Each of the 150 seeds is read three times: as written, with one line feed, and with mixed
// whitespace after the closing brace. An editor that adds a final newline must not make the file
// unreadable.
TEST(ReadSavedPlan, ReadsBackWhatWasWritten) {
  for (std::uint64_t seed = 1; seed <= 150; ++seed) {
    const Saved saved = PlanGenerator(seed).saved();
    const std::string text = saved_plan_json(saved);
    ASSERT_NE(text.back(), '\n');
    for (const std::string& variant : {text, text + "\n", text + " \t\r\n "}) {
      auto read = read_saved_plan(variant);
      // The streamed message is evaluated only when the assertion fails, so error() is not called
      // on a result that holds a value.
      ASSERT_TRUE(read.has_value()) << "seed " << seed << ": " << read.error().text();
      expect_same(*read, saved, "seed " + std::to_string(seed));
    }
  }
}

// Covers layouts that saved_plan_json does not write: members in another order, structs as arrays
// of their members in declaration order, unknown members at the top, and loose whitespace.
TEST(ReadSavedPlan, AcceptsOtherLayoutsOfTheSameRecord) {
  Saved expected;
  expected.manifest.disks.emplace("d", Disk{.size_gib = 10});
  expected.plan.steps.push_back(Step{"disk/d", "create disk", {}, AwaitBuild{"n", 3}});
  const std::string manifest = R"({"disks":{"d":{"size_gib":10}}})";
  // The step and its action are arrays here. The empty third item stands for the effects, and the
  // action puts its kind first, so ["await_build","n",3] reads as AwaitBuild{"n", 3}.
  const std::string plan = R"({"steps":[["disk/d","create disk",[],["await_build","n",3]]]})";
  const std::string variants[] = {
      R"({"manifest":)" + manifest + R"(,"plan":)" + plan + "}",
      R"({"plan":)" + plan + R"(,"manifest":)" + manifest + "}",
      "[" + manifest + "," + plan + "]",
      R"({"x":[1,{"y":[]}],"manifest":)" + manifest + R"(,"plan":)" + plan + R"(,"z":null})",
      // A skipped member is checked only for form: its depth takes no allowance.
      R"({"deep":)" + std::string(1000, '[') + std::string(1000, ']') + R"(,"manifest":)" +
          manifest + R"(,"plan":)" + plan + "}",
      "\n\t {\r\n\"manifest\" : " + manifest + " ,\n \"plan\":" + plan + "\n}\n",
  };
  for (const std::string& text : variants) {
    auto read = read_saved_plan(text);
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error().text();
    expect_same(*read, expected, text);
  }
}

// Compares whole messages, so a change in wording or in the place where an error is noticed fails
// here. A missing member is noticed at the closing brace: {"manifest":{}} has 15 characters and
// reports column 15. A repeated one is noticed at the end of its second name, column 25.
TEST(ReadSavedPlan, RefusesWithPositions) {
  // Ends right where the action's value is due, after 71 characters. Adding {"kind":"call"} brings
  // the text to column 86, where the missing `call` is reported.
  const std::string step_head =
      R"({"manifest":{},"plan":{"steps":[{"resource":"r","summary":"s","action":)";
  // Runs to 127 characters and stops where the body's value is due, so the 123rd bracket after it
  // stands at column 250.
  const std::string body_head =
      step_head + R"({"kind":"call","call":{"method":"GET","path":"/","body":)";
  // Closes, from the inside out, the call, the action, the step, the steps array, the plan and the
  // outer object.
  const std::string body_tail = "}}}]}}";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"5", "invalid type: integer `5`, expected struct Saved at line 1 column 1"},
      {R"({"manifest":{},"plan":{"steps":[]}} {})", "trailing characters at line 1 column 37"},
      {"[]", "invalid length 0, expected struct Saved with 2 elements at line 1 column 2"},
      {"[{}]", "invalid length 1, expected struct Saved with 2 elements at line 1 column 4"},
      {R"([{},{"steps":[]},1])", "trailing characters at line 1 column 18"},
      {R"([{},{"steps":[]},])", "trailing comma at line 1 column 18"},
      {"{}", "missing field `manifest` at line 1 column 2"},
      {R"({"plan":{"steps":[]}})", "missing field `manifest` at line 1 column 21"},
      {R"({"manifest":{}})", "missing field `plan` at line 1 column 15"},
      {R"({"manifest":{},"manifest":{}})", "duplicate field `manifest` at line 1 column 25"},
      {R"({"manifest": {"vm": {}}, "plan": {"steps": []}})",
       "unknown field `vm`, expected one of `policies`, `guardrails`, `roles`, `nixconfs`, "
       "`vms`, `domains`, `secrets`, `functions`, `disks`, `buckets`, `queues`, `tables` at "
       "line 1 column 18"},
      {"{\n  \"manifest\": {},\n  \"plan\": 5\n}",
       "invalid type: integer `5`, expected struct Plan at line 3 column 11"},
      {step_head + R"({"kind":"call"}}]}})", "missing field `call` at line 1 column 86"},
      // The plan has 127 levels of its own, as in the platform's answer, and
      // the body starts at its sixth: the 123rd bracket of the body is refused.
      {body_head + std::string(123, '[') + std::string(123, ']') + body_tail,
       "recursion limit exceeded at line 1 column 250"},
      // The manifest has 128, as when loaded from YAML: a secret's policy
      // starts at its fourth and may nest 125.
      {R"({"manifest":{"secrets":{"s":{"policy":)" + std::string(126, '[') + std::string(126, ']') +
           R"(}}},"plan":{"steps":[]}})",
       "recursion limit exceeded at line 1 column 164"},
  };
  for (const Case& c : cases) {
    auto read = read_saved_plan(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().text(), c.error) << c.text;
  }
  // The accepting side of the same limit: plan, steps, step, action and call take five of the
  // plan's 127 levels, which leaves 122 for the body.
  auto deepest =
      read_saved_plan(body_head + std::string(122, '[') + std::string(122, ']') + body_tail);
  ASSERT_TRUE(deepest.has_value()) << deepest.error().text();
}

// A nest of `levels` arrays, the outermost counting as the first.
json::Value nested_arrays(std::size_t levels) {
  // The innermost array is already there before the loop, which therefore runs levels - 1 times: 3
  // gives [[[]]]. Zero gives the same single array as 1.
  json::Value value = json::Value::Array{};
  for (std::size_t i = 1; i < levels; ++i) value = json::Value::Array{std::move(value)};
  return value;
}

// Guards the promise that what can be planned can also be saved and read back. Counted from the
// file's outer object, the policy reaches level 1 + 3 + 125 = 129, which passes only because the
// manifest's levels are counted apart from that object.
TEST(ReadSavedPlan, ReadsBackTheDeepestManifestAndPlanItWrites) {
  // A policy as deep as a manifest loads from YAML, a call body as deep as a
  // plan answer is read; the saved file adds a level around both.
  Saved saved;
  // 125 is the 128 levels of a manifest less the three around the policy: the manifest, its
  // secrets and the secret itself. The guardrail's document sits equally deep.
  saved.manifest.secrets.emplace("s", Secret{.policy = nested_arrays(125)});
  saved.manifest.guardrails.emplace("g", Guardrail{.document = nested_arrays(125)});
  CallAction call;
  call.call.method = "PUT";
  call.call.path = "/v1/secrets/s";
  // 122 is the 127 levels of a plan less the five around a call's body.
  call.call.body = nested_arrays(122);
  saved.plan.steps.push_back(Step{"secret/s", "update secret s", {}, std::move(call)});
  auto read = read_saved_plan(saved_plan_json(saved));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  expect_same(*read, saved, "deepest");
}

// An explicit false is valid input although saved_plan_json leaves the member out when it is
// false, so reading and writing again drops it.
TEST(ReadSavedPlan, RetryFalseReadsAsFalse) {
  auto read = read_saved_plan(
      R"({"manifest":{},"plan":{"steps":[{"resource":"r","summary":"s","action":)"
      R"({"kind":"call","call":{"method":"GET","path":"/"},"retry_on_conflict":false}}]}})");
  ASSERT_TRUE(read.has_value()) << read.error().text();
  // Must stop the test on failure, as the lines below index the first step.
  ASSERT_EQ(read->plan.steps.size(), 1u);
  EXPECT_FALSE(std::get<CallAction>(read->plan.steps[0].action).retry_on_conflict);
  EXPECT_EQ(saved_plan_json(*read).find("retry_on_conflict"), std::string::npos);
}

// Puts line feeds between the lines and none after the last, as the saved text has none at its
// end. The first line must not be empty, because the separator is added only once there is some
// text.
std::string lines(std::initializer_list<const char*> all) {
  std::string text;
  for (const char* line : all) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// Shows what is left out: the vm's unset members, everything in a default bucket, the absent body,
// the false retry flag and the empty missing_sources.
TEST(SavedPlanJson, WritesTheDocumentedExample) {
  Saved saved;
  saved.manifest.vms.emplace("web",
                             Vm{.nixconf = "web", .role = "web", .vcpus = 2, .ports = {80, 443}});
  saved.manifest.buckets.emplace("logs", Bucket{});
  saved.plan.steps.push_back(testing::call_step(
      "vm/web", "create vm web", Call{"POST", "/v1/vms", std::nullopt}, false, {Effect::DataLoss}));
  EXPECT_EQ(saved_plan_json(saved), lines({
                                        R"({)",
                                        R"(  "manifest": {)",
                                        R"(    "vms": {)",
                                        R"(      "web": {)",
                                        R"(        "nixconf": "web",)",
                                        R"(        "role": "web",)",
                                        R"(        "vcpus": 2,)",
                                        R"(        "ports": [)",
                                        R"(          80,)",
                                        R"(          443)",
                                        R"(        ])",
                                        R"(      })",
                                        R"(    },)",
                                        R"(    "buckets": {)",
                                        R"(      "logs": {})",
                                        R"(    })",
                                        R"(  },)",
                                        R"(  "plan": {)",
                                        R"(    "steps": [)",
                                        R"(      {)",
                                        R"(        "resource": "vm/web",)",
                                        R"(        "summary": "create vm web",)",
                                        R"(        "effects": [)",
                                        R"(          "data-loss")",
                                        R"(        ],)",
                                        R"(        "action": {)",
                                        R"(          "kind": "call",)",
                                        R"(          "call": {)",
                                        R"(            "method": "POST",)",
                                        R"(            "path": "/v1/vms")",
                                        R"(          })",
                                        R"(        })",
                                        R"(      })",
                                        R"(    ])",
                                        R"(  })",
                                        R"(})",
                                    }));
}

// The manifest and the steps are written even when empty, while an empty missing_sources leaves no
// trace.
TEST(SavedPlanJson, EmptyManifestAndPlan) {
  EXPECT_EQ(saved_plan_json(Saved{}), lines({
                                          R"({)",
                                          R"(  "manifest": {},)",
                                          R"(  "plan": {)",
                                          R"(    "steps": [])",
                                          R"(  })",
                                          R"(})",
                                      }));
}

TEST(SavedPlanJson, WritesOptionalMembersOnlyWhenSet) {
  // The keys go in as b, a and are expected back as a, b: the output follows the object's key
  // order, not the order of insertion.
  json::Value::Object body;
  body["b"] = json::Value(1.5);
  // The line feed and the quote must come out escaped; the slash and the two UTF-8 bytes of U+00E9
  // must come out as they are.
  body["a"] = json::Value("x\n\"/\xC3\xA9");
  Saved saved;
  // The three steps cover each action kind. The repeated interruption is written twice, the
  // largest revision keeps all its digits, and a deployment of 0 is still written because zero
  // does not count as unset.
  saved.plan.steps = {
      testing::call_step("role/r", "update",
                         Call{"PUT", "/v1/roles/r", json::Value(std::move(body))}, true),
      Step{"nixconf/n",
           "build",
           {Effect::Interruption, Effect::Interruption},
           AwaitBuild{"n", 18446744073709551615u}},
      Step{"function/f", "deploy", {}, AwaitDeployment{"f", 0}},
  };
  // Given as d2, d1 and written as d1, d2, so the text does not depend on the order in which
  // digests were added.
  saved.plan.missing_sources = {"d2", "d1"};
  EXPECT_EQ(saved_plan_json(saved), lines({
                                        R"({)",
                                        R"(  "manifest": {},)",
                                        R"(  "plan": {)",
                                        R"(    "steps": [)",
                                        R"(      {)",
                                        R"(        "resource": "role/r",)",
                                        R"(        "summary": "update",)",
                                        R"(        "action": {)",
                                        R"(          "kind": "call",)",
                                        R"(          "call": {)",
                                        R"(            "method": "PUT",)",
                                        R"(            "path": "/v1/roles/r",)",
                                        R"(            "body": {)",
                                        "              \"a\": \"x\\n\\\"/\xC3\xA9\",",
                                        R"(              "b": 1.5)",
                                        R"(            })",
                                        R"(          },)",
                                        R"(          "retry_on_conflict": true)",
                                        R"(        })",
                                        R"(      },)",
                                        R"(      {)",
                                        R"(        "resource": "nixconf/n",)",
                                        R"(        "summary": "build",)",
                                        R"(        "effects": [)",
                                        R"(          "interruption",)",
                                        R"(          "interruption")",
                                        R"(        ],)",
                                        R"(        "action": {)",
                                        R"(          "kind": "await_build",)",
                                        R"(          "nixconf": "n",)",
                                        R"(          "revision": 18446744073709551615)",
                                        R"(        })",
                                        R"(      },)",
                                        R"(      {)",
                                        R"(        "resource": "function/f",)",
                                        R"(        "summary": "deploy",)",
                                        R"(        "action": {)",
                                        R"(          "kind": "await_deployment",)",
                                        R"(          "function": "f",)",
                                        R"(          "deployment": 0)",
                                        R"(        })",
                                        R"(      })",
                                        R"(    ],)",
                                        R"(    "missing_sources": [)",
                                        R"(      "d1",)",
                                        R"(      "d2")",
                                        R"(    ])",
                                        R"(  })",
                                        R"(})",
                                    }));
}

}  // namespace
}  // namespace tarnhold
