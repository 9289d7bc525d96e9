/*
 * Checks the path from allowance text to verdict: parsing and its exact error texts, the set of
 * allowances that steps need, the comparison of needed with given, and the names written back.
 * Most tests run a table of cases through one loop and attach the input or case name to a failure.
 * The comparison cases build their given set through collect_allowances, so they depend on parsing
 * as well.
 */
#include "plan/allowance.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plan_steps.hpp"

namespace tarnhold {
namespace {

TEST(ParseAllowance, AcceptsEffectAndResource) {
  struct Case {
    std::string text;
    Effect effect;
    std::string resource;
  };
  // Each text splits at its first colon, so "data-loss:a:b/c" leaves "a:b/c" as the resource. The
  // newline in "role/a\n" shows that parsing keeps control characters as they are.
  const Case cases[] = {
      {"data-loss:disk/data", Effect::DataLoss, "disk/data"},
      {"data-loss:a:b/c", Effect::DataLoss, "a:b/c"},
      {"interruption:vm/a/b", Effect::Interruption, "vm/a/b"},
      {"endpoint-change:domain/x:y", Effect::EndpointChange, "domain/x:y"},
      {"access-change:role/a\n", Effect::AccessChange, "role/a\n"},
      // Only the first slash is judged: a later one may end the value.
      {"data-loss:disk/a/", Effect::DataLoss, "disk/a/"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_allowance(c.text);
    // The streamed error() is evaluated only when the assertion fails, so it is not read from a
    // result that holds a value.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, (Allowance{c.effect, c.resource})) << c.text;
  }
}

TEST(ParseAllowance, RefusesWithQuotedValue) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string effects =
      " is not an effect: data-loss, interruption, endpoint-change or access-change";
  // The malformed message quotes the whole text, but the unknown effect message quotes just the
  // part before the colon. ":disk/x" therefore reports an empty name, and " data-loss" keeps its
  // leading space because nothing is trimmed.
  const Case cases[] = {
      {"data-loss", R"("data-loss" is not <effect>:<kind>/<name>)"},
      {"data-loss:disk", R"("data-loss:disk" is not <effect>:<kind>/<name>)"},
      {"data-loss:/data", R"("data-loss:/data" is not <effect>:<kind>/<name>)"},
      {"data-loss:disk/", R"("data-loss:disk/" is not <effect>:<kind>/<name>)"},
      {"data-loss:/disk/a", R"("data-loss:/disk/a" is not <effect>:<kind>/<name>)"},
      {"data-loss:", R"("data-loss:" is not <effect>:<kind>/<name>)"},
      {"data\tloss\n", R"("data\tloss\n" is not <effect>:<kind>/<name>)"},
      {"Data-loss:disk/x", R"("Data-loss")" + effects},
      {":disk/x", R"("")" + effects},
      {" data-loss:disk/x", R"(" data-loss")" + effects},
      // The effect is judged before the resource.
      {"bogus:disk", R"("bogus")" + effects},
  };
  for (const Case& c : cases) {
    auto parsed = parse_allowance(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.message);
  }
}

// Makes a step whose resource and effects matter; the summary and the awaited build are fillers,
// since needed_allowances reads neither.
Step effect_step(std::string resource, std::vector<Effect> effects) {
  return testing::wait_step(std::move(resource), "change", AwaitBuild{"n", 1}, std::move(effects));
}

TEST(NeededAllowances, SortedByEffectThenResourceWithoutRepeats) {
  // The six effects listed here fold into four allowances: vm/a repeats data-loss within one step,
  // and vm/b repeats it across two steps. The step without effects adds nothing, and "vm" sorts
  // before "vm/b" because a prefix comes first.
  const std::vector<Step> steps = {
      effect_step("vm/b", {Effect::AccessChange, Effect::DataLoss}),
      effect_step("vm/a", {Effect::DataLoss, Effect::DataLoss}),
      effect_step("vm/ab", {}),
      effect_step("vm/b", {Effect::DataLoss}),
      effect_step("vm", {Effect::AccessChange}),
  };
  std::vector<std::string> shown;
  for (const Allowance& a : needed_allowances(steps)) shown.push_back(display_allowance(a));
  EXPECT_EQ(shown, (std::vector<std::string>{"data-loss:vm/a", "data-loss:vm/b", "access-change:vm",
                                             "access-change:vm/b"}));
}

TEST(CheckAllowances, ReportsMissingThenUnmatched) {
  const std::vector<Step> steps = {
      effect_step("vm/web", {Effect::Interruption}),
      effect_step("disk/data", {Effect::DataLoss}),
      effect_step("disk/logs", {Effect::DataLoss}),
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> given;
    const char* message;  // nullptr: passes
  };
  // In "both parts" two of the five given allowances match, so one needed entry is missing and
  // three are unmatched. access-change:vm/web is among the unmatched although vm/web is in the
  // plan, because effect and resource must both agree. Each list comes out in set order, whatever
  // order the steps or given texts have.
  const Case cases[] = {
      {"exact",
       steps,
       {"interruption:vm/web", "data-loss:disk/logs", "data-loss:disk/data"},
       nullptr},
      {"given twice",
       steps,
       {"interruption:vm/web", "data-loss:disk/logs", "data-loss:disk/data", "data-loss:disk/logs"},
       nullptr},
      {"no effects, nothing given", {effect_step("vm/a", {})}, {}, nullptr},
      {"no effects, one given",
       {effect_step("vm/a", {})},
       {"data-loss:vm/a"},
       "nothing in the plan matches data-loss:vm/a"},
      {"missing in allowance order",
       steps,
       {},
       "the plan needs --allow data-loss:disk/data --allow data-loss:disk/logs"
       " --allow interruption:vm/web"},
      {"controls in a resource",
       {effect_step("disk/a\r\x1B[2K", {Effect::DataLoss})},
       {"data-loss:disk/b\x07"},
       "the plan needs --allow data-loss:disk/a\\r\\u{1b}[2K; nothing in the plan matches "
       "data-loss:disk/b\\u{7}"},
      {"both parts",
       steps,
       {"interruption:vm/web", "data-loss:disk/logs", "data-loss:disk/other",
        "access-change:vm/web", "data-loss:disk/a"},
       "the plan needs --allow data-loss:disk/data; nothing in the plan matches "
       "data-loss:disk/a, data-loss:disk/other, access-change:vm/web"},
  };
  for (const Case& c : cases) {
    auto result = check_allowances(c.steps, collect_allowances(c.given));
    if (c.message == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), c.message) << c.name;
    }
  }
}

TEST(CollectAllowances, SkipsMalformedAndFoldsRepeats) {
  // Five texts leave two entries: "bogus" has no colon, "Data-loss" fails on its capital letter,
  // and the second interruption:vm/a is already in the set.
  const std::vector<std::string> texts = {"interruption:vm/a", "bogus", "data-loss:disk/d",
                                          "interruption:vm/a", "Data-loss:disk/d"};
  EXPECT_EQ(collect_allowances(texts),
            (Allowances{{Effect::DataLoss, "disk/d"}, {Effect::Interruption, "vm/a"}}));
}

TEST(Display, WritesNames) {
  EXPECT_EQ(display_allowance({Effect::EndpointChange, "domain/www"}),
            "endpoint-change:domain/www");
  const std::pair<Effect, const char*> names[] = {{Effect::DataLoss, "data-loss"},
                                                  {Effect::Interruption, "interruption"},
                                                  {Effect::EndpointChange, "endpoint-change"},
                                                  {Effect::AccessChange, "access-change"}};
  for (const auto& [effect, name] : names) EXPECT_EQ(display_effect(effect), name);
}

}  // namespace
}  // namespace tarnhold
