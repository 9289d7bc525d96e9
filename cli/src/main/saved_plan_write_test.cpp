/*
 * Pins the exact text that saved_plan_json gives, down to indentation, member order and which
 * members are left out. Each test fills a Saved value by hand, serializes it and compares the
 * result with the expected document given line by line. The cases run from a typical plan, through
 * an empty one, to one that holds all three kinds of action together with the optional members.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "main/saved_plan.hpp"

namespace tarnhold {
namespace {

// Joins the lines with newlines between them and none at the end, so a comparison also proves that
// the document has no trailing newline. The separator depends on there being text already, so an
// empty string in first place would leave no blank line.
std::string lines(std::initializer_list<const char*> all) {
  std::string text;
  for (const char* line : all) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// Builds a step whose action is a call. Passing nullopt as the body or false for `retry` gives a
// step whose JSON lacks that member.
Step call_step(std::string resource, std::string summary, std::vector<Effect> effects,
               std::string method, std::string path, std::optional<json::Value> body, bool retry) {
  // The empty CallAction selects the variant alternative, without which the std::get below would
  // throw.
  Step step{std::move(resource), std::move(summary), std::move(effects), CallAction{}};
  CallAction& action = std::get<CallAction>(step.action);
  action.call.method = std::move(method);
  action.call.path = std::move(path);
  action.call.body = std::move(body);
  action.retry_on_conflict = retry;
  return step;
}

// A typical document: one VM, one bucket and one step that creates the VM.
TEST(SavedPlanJson, WritesTheDocumentedExample) {
  Saved saved;
  // Only the fields named here appear in the expected text. The others keep their defaults and are
  // left out of the manifest.
  saved.manifest.vms.emplace("web",
                             Vm{.nixconf = "web", .role = "web", .vcpus = 2, .ports = {80, 443}});
  // A bucket with nothing set still has to show up under its name, as an empty object.
  saved.manifest.buckets.emplace("logs", Bucket{});
  // With no body and no retry, the action shrinks to its kind and a call of method and path.
  saved.plan.steps.push_back(call_step("vm/web", "create vm web", {Effect::DataLoss}, "POST",
                                       "/v1/vms", std::nullopt, false));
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

// The manifest and the plan are present even when they hold nothing. `steps` stays as an empty
// array, whereas `missing_sources` disappears.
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

// Covers the members that the first example leaves out, plus values that are easy to get wrong in
// JSON: escapes, a fraction, the largest 64-bit number and zero.
TEST(SavedPlanJson, WritesOptionalMembersOnlyWhenSet) {
  json::Value::Object body;
  // Added as "b" then "a" but expected as "a" then "b": the object's members come out in key
  // order, not in the order they were set.
  body["b"] = json::Value(1.5);
  // The newline and the quote must be escaped. The slash and the two UTF-8 bytes of the accented
  // letter must pass through unchanged.
  body["a"] = json::Value("x\n\"/\xC3\xA9");
  Saved saved;
  // One step for each kind of action. The first has a body and retries, so both optional members
  // of a call appear. The second repeats an effect, and both copies must be kept in the array.
  saved.plan.steps = {
      call_step("role/r", "update", {}, "PUT", "/v1/roles/r", json::Value(std::move(body)), true),
      Step{"nixconf/n",
           "build",
           {Effect::Interruption, Effect::Interruption},
           AwaitBuild{"n", 18446744073709551615u}},
      Step{"function/f", "deploy", {}, AwaitDeployment{"f", 0}},
  };
  // Given as "d2", "d1" and expected as "d1", "d2", so the text does not depend on the order in
  // which the digests were added.
  saved.plan.missing_sources = {"d2", "d1"};
  // The revision 18446744073709551615 is the largest unsigned 64-bit value and must survive digit
  // for digit; going through a double would round it up to a number ending in 616. Deployment 0 is
  // written as 0, since a zero is a value here and not a missing one.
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
