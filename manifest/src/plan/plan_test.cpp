/*
 * Checks `steps_equal` by starting from two equal lists, changing one thing and expecting a
 * difference. The first test walks through the members of a step and of its call, the second
 * compares the two kinds of wait, and the third covers the count `n` and lists shorter than it. A
 * member added to a step or an action needs a case here, or nothing shows that it is compared.
 */
#include "plan/plan.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/plan_steps.hpp"

namespace tarnhold {
namespace {

// Filled so that each change below has something to alter: two different effects, so that swapping
// them shows, a retry flag that is true, and an integer in the body that can become 1.0.
Step base_step() {
  json::Value::Object body;
  body["a"] = json::Value(1);
  body["b"] = json::Value(json::Value::Array{json::Value("x"), json::Value(nullptr)});
  Step step = testing::call_step("vm/web", "update vm web", Call{"PUT", "/v1/vms/web"}, true,
                                 {Effect::DataLoss, Effect::Interruption});
  // Set in place: GCC 12 takes a body moved through the aggregate for uninitialised.
  std::get<CallAction>(step.action).call.body.emplace(std::move(body));
  return step;
}

// Returns a reference, so the changes write into the step itself. `std::get` throws when the
// action is no call, so use it only on steps like the one from `base_step`.
CallAction& call_of(Step& step) {
  return std::get<CallAction>(step.action);
}

TEST(StepsEqual, EachDifferenceCounts) {
  struct Case {
    const char* name;
    std::function<void(Step&)> change;
  };
  // The body cases dereference `if_object`, which works because the base body is an object. The
  // extra member is null on purpose: a null member must not count as an absent one.
  const Case cases[] = {
      {"resource", [](Step& s) { s.resource = "vm/web2"; }},
      {"summary", [](Step& s) { s.summary += " "; }},
      {"effect order", [](Step& s) { std::swap(s.effects[0], s.effects[1]); }},
      {"effect repeat", [](Step& s) { s.effects.push_back(Effect::DataLoss); }},
      {"no effects", [](Step& s) { s.effects.clear(); }},
      {"retry", [](Step& s) { call_of(s).retry_on_conflict = false; }},
      {"method", [](Step& s) { call_of(s).call.method = "put"; }},
      {"path", [](Step& s) { call_of(s).call.path = "/v1/vms/web/"; }},
      {"body absent", [](Step& s) { call_of(s).call.body.reset(); }},
      {"integer kind",
       [](Step& s) { (*call_of(s).call.body->if_object())["a"] = json::Value(1.0); }},
      {"extra member",
       [](Step& s) { (*call_of(s).call.body->if_object())["c"] = json::Value(nullptr); }},
      {"variant",
       [](Step& s) {
         s.action = AwaitBuild{"web", 1};
       }},
  };
  const std::vector<Step> original = {base_step()};
  // Shows that the unchanged step equals itself; otherwise a comparison that always said no would
  // pass the loop below.
  ASSERT_TRUE(steps_equal(original, original, 1));
  for (const Case& c : cases) {
    // Built anew for each case, so changes do not pile up.
    std::vector<Step> changed = {base_step()};
    c.change(changed[0]);
    // Tried in both directions, because an added effect or body member leaves one side a mere
    // extension of the other, and a comparison walking only the shorter side would miss it.
    EXPECT_FALSE(steps_equal(original, changed, 1)) << c.name;
    EXPECT_FALSE(steps_equal(changed, original, 1)) << c.name;
  }
}

TEST(StepsEqual, WaitsCompareNameAndNumber) {
  // Resource and summary stay the same, so the action alone decides the result.
  const auto wait = [](Action action) {
    return std::vector<Step>{testing::wait_step("r", "s", std::move(action))};
  };
  EXPECT_TRUE(steps_equal(wait(AwaitBuild{"a", 1}), wait(AwaitBuild{"a", 1}), 1));
  EXPECT_FALSE(steps_equal(wait(AwaitBuild{"a", 1}), wait(AwaitBuild{"a", 2}), 1));
  EXPECT_FALSE(steps_equal(wait(AwaitBuild{"a", 1}), wait(AwaitBuild{"b", 1}), 1));
  EXPECT_TRUE(steps_equal(wait(AwaitDeployment{"f", 9}), wait(AwaitDeployment{"f", 9}), 1));
  EXPECT_FALSE(steps_equal(wait(AwaitDeployment{"f", 9}), wait(AwaitDeployment{"g", 9}), 1));
  // Name and number agree here, so only the kind of wait tells them apart.
  EXPECT_FALSE(steps_equal(wait(AwaitDeployment{"a", 1}), wait(AwaitBuild{"a", 1}), 1));
}

TEST(StepsEqual, ComparesOnlyTheFirstNSteps) {
  std::vector<Step> a = {base_step(), base_step()};
  std::vector<Step> b = {base_step(), base_step()};
  // The lists now differ in the second step alone: equal for `n` = 1, unequal for `n` = 2.
  b[1].summary = "other";
  EXPECT_TRUE(steps_equal(a, b, 1));
  EXPECT_FALSE(steps_equal(a, b, 2));
  EXPECT_TRUE(steps_equal({}, {}, 0));
  // The second list has one step, so asking for two must give false and not read past its end.
  EXPECT_FALSE(steps_equal(a, {base_step()}, 2));
}

}  // namespace
}  // namespace tarnhold
