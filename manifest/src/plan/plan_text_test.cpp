/*
 * Checks the rendered plan text byte for byte: the marker at the start of a step line, the padding
 * of the resource, the effects in brackets, the whole plan and the shortened digest. Small
 * builders make steps that differ just in what the renderer looks at. The expected strings are
 * spelled out with their blanks, so a change to width, order or punctuation shows up here.
 */
#include "plan/plan_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnhold {
namespace {

// The call itself is filler: the renderer asks just whether the action is a CallAction, not what
// it sends.
Step call_step(std::string resource, std::string summary, std::vector<Effect> effects = {}) {
  return Step{std::move(resource), std::move(summary), std::move(effects),
              CallAction{Call{"POST", "/v1/x", std::nullopt}, false}};
}

Step build_step(std::string resource, std::vector<Effect> effects = {}) {
  return Step{std::move(resource), "wait for build", std::move(effects), AwaitBuild{"web", 3}};
}

std::string marker_of(const Step& step) {
  return render_step_line(step).substr(0, 1);
}

struct MarkerCase {
  const char* name;
  Step step;
  const char* marker;
};

// Effects win over the kind of action, and that wins over the summary: a deployment wait with
// summary "create" still gets '.', and a create with data loss gets '!'. The summary is matched as
// a case-sensitive prefix, so "created" counts as create while "Create" and "creat" fall through
// to '~'.
TEST(StepLine, MarkerFollowsEffectsThenActionThenSummary) {
  const MarkerCase cases[] = {
      {"call create", call_step("vm/a", "create vm a"), "+"},
      {"exactly create", call_step("vm/a", "create"), "+"},
      {"longer word", call_step("vm/a", "created"), "+"},
      {"call delete", call_step("vm/a", "deletes it"), "-"},
      {"capital", call_step("vm/a", "Create vm a"), "~"},
      {"five bytes", call_step("vm/a", "creat"), "~"},
      {"empty summary", call_step("vm/a", ""), "~"},
      {"other call", call_step("vm/a", "update vm a"), "~"},
      {"wait", build_step("nixconf/web"), "."},
      {"deployment wait", Step{"function/f", "create", {}, AwaitDeployment{"f", 1}}, "."},
      {"wait with effect", build_step("nixconf/web", {Effect::Interruption}), "!"},
      {"create with effect", call_step("vm/a", "create", {Effect::DataLoss}), "!"},
  };
  for (const MarkerCase& c : cases) EXPECT_EQ(marker_of(c.step), c.marker) << c.name;
}

TEST(StepLine, PadsResourceToTwentyEightCharacters) {
  struct Case {
    std::string resource;
    std::string line;
  };
  // "vm/web" has 6 characters, so 28 - 6 = 22 blanks follow, plus the one that separates the
  // columns. At 28 or more just that separator is left: a long resource pushes the summary right
  // and is not cut.
  const Case cases[] = {
      {"vm/web", "~ vm/web" + std::string(22, ' ') + " update"},
      {std::string(28, 'r'), "~ " + std::string(28, 'r') + " update"},
      {std::string(31, 'r'), "~ " + std::string(31, 'r') + " update"},
      // 27 characters, one of them two bytes long: one blank of padding.
      {"vm/\xC3\xA9" + std::string(23, 'x'), "~ vm/\xC3\xA9" + std::string(23, 'x') + "  update"},
      // A character beyond U+FFFF counts once too.
      {"vm/\xF0\x9F\x98\x80", "~ vm/\xF0\x9F\x98\x80" + std::string(24, ' ') + " update"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_step_line(call_step(c.resource, "update")), c.line) << c.resource;
  }
}

TEST(StepLine, ListsEffectsInStepOrderWithRepeats) {
  const Step step = call_step("disk/data", "delete disk",
                              {Effect::Interruption, Effect::DataLoss, Effect::Interruption});
  EXPECT_EQ(render_step_line(step), "! disk/data" + std::string(19, ' ') +
                                        " delete disk  [interruption, data-loss, interruption]");
}

TEST(PlanText, EmptyPlan) {
  EXPECT_EQ(render_plan(Plan{}), "Nothing to change.\n");
  Plan missing;
  // Given out of order and printed sorted. render_plan loops without sorting, so the order comes
  // from the container.
  missing.missing_sources = {"bbbbbbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaaaaaa"};
  EXPECT_EQ(render_plan(missing),
            "Nothing to change.\n"
            "source aaaaaaaaaaaa is not uploaded yet\n"
            "source bbbbbbbbbbbb is not uploaded yet\n");
}

// Step lines keep the plan's order, while the allowances are sorted and merged: data-loss before
// access-change, then disk/a before disk/b, and the two data-loss effects of disk/b give one
// option.
TEST(PlanText, WholePlanWithSourcesAndNeededAllowances) {
  Plan plan;
  plan.steps = {
      call_step("vm/web", "update vm", {Effect::AccessChange}),
      call_step("disk/b", "delete disk", {Effect::DataLoss, Effect::DataLoss}),
      build_step("nixconf/web"),
      call_step("disk/a", "delete disk", {Effect::DataLoss}),
  };
  plan.missing_sources = {std::string(64, 'f'), "0123"};
  const std::string pad = std::string(22, ' ');
  EXPECT_EQ(render_plan(plan),
            "! vm/web" + pad + " update vm  [access-change]\n" + "! disk/b" + pad +
                " delete disk  [data-loss, data-loss]\n" + ". nixconf/web" + std::string(17, ' ') +
                " wait for build\n" + "! disk/a" + pad + " delete disk  [data-loss]\n" +
                "source 0123 is not uploaded yet\n" + "source ffffffffffff is not uploaded yet\n" +
                "\nApplying it needs: --allow data-loss:disk/a --allow data-loss:disk/b"
                " --allow access-change:vm/web\n");
}

// In the last case the two-byte character fills bytes 11 and 12, counted from 0, so the cut moves
// back from 12 to 11.
TEST(ShortDigest, KeepsTwelveBytes) {
  EXPECT_EQ(short_digest(std::string(64, 'a') + "b"), std::string(12, 'a'));
  EXPECT_EQ(short_digest("0123456789ab"), "0123456789ab");
  EXPECT_EQ(short_digest("abc"), "abc");
  EXPECT_EQ(short_digest(""), "");
  // Byte 12 would fall inside the two-byte character: cut before it.
  EXPECT_EQ(short_digest("01234567890\xC3\xA9z"), "01234567890");
}

}  // namespace
}  // namespace tarnhold
