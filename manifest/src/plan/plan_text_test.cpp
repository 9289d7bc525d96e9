/*
 * Compares rendered plans and step lines with the exact text expected, blanks included. The first
 * tests take a line apart into marker, padded resource, summary and effects; the next ones check
 * the whole plan with its missing sources and needed allowances. A table of texts with control
 * characters is then put in each place where the platform's texts appear, to show that they come
 * out escaped and that the layout holds. The last test covers the cutting of digests.
 */
#include "plan/plan_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/plan_steps.hpp"

namespace tarnhold {
namespace {

using testing::any_call;
using testing::call_step;

// Gives a step that is no call, so its marker is `.` unless effects are passed.
Step build_step(std::string resource, std::vector<Effect> effects = {}) {
  return testing::wait_step(std::move(resource), "wait for build", AwaitBuild{"web", 3},
                            std::move(effects));
}

// One byte is enough, as each marker is a single ASCII character at the start of the line.
std::string marker_of(const Step& step) {
  return render_step_line(step).substr(0, 1);
}

struct MarkerCase {
  const char* name;
  Step step;
  const char* marker;
};

// The rules apply in order: any effect gives `!`, then a step that is no call gives `.`, and only
// then does the summary count. That is why a deployment wait with the summary "create" still shows
// `.`.
TEST(StepLine, MarkerFollowsEffectsThenActionThenSummary) {
  // The summary is matched as a case-sensitive prefix, not as a word: "created" gives `+`, while
  // "Create vm a" and "creat" fall through to `~`.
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
      {"create with effect", call_step("vm/a", "create", any_call(), false, {Effect::DataLoss}),
       "!"},
  };
  for (const MarkerCase& c : cases) EXPECT_EQ(marker_of(c.step), c.marker) << c.name;
}

// The field is 28 characters wide and followed by one more blank, which is there even when the
// resource fills the field or runs over it.
TEST(StepLine, PadsResourceToTwentyEightCharacters) {
  struct Case {
    std::string resource;
    std::string line;
  };
  // `vm/web` has 6 characters, so 22 blanks fill the field. With 31 characters nothing is cut; the
  // summary just starts three columns further right.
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
  // Neither sorted nor folded: the suffix repeats the step's own list, unlike the allowances at
  // the end of a plan. `disk/data` has 9 characters, hence 19 blanks of padding.
  const Step step = call_step("disk/data", "delete disk", any_call(), false,
                              {Effect::Interruption, Effect::DataLoss, Effect::Interruption});
  EXPECT_EQ(render_step_line(step), "! disk/data" + std::string(19, ' ') +
                                        " delete disk  [interruption, data-loss, interruption]");
}

TEST(PlanText, EmptyPlan) {
  EXPECT_EQ(render_plan(Plan{}), "Nothing to change.\n");
  Plan missing;
  // Inserted in reverse to show that the set's order decides the output. Each name has 20 bytes
  // and is cut to 12.
  missing.missing_sources = {"bbbbbbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaaaaaa"};
  EXPECT_EQ(render_plan(missing),
            "Nothing to change.\n"
            "source aaaaaaaaaaaa is not uploaded yet\n"
            "source bbbbbbbbbbbb is not uploaded yet\n");
}

TEST(PlanText, WholePlanWithSourcesAndNeededAllowances) {
  Plan plan;
  // The steps are printed in this order, but the allowances are sorted and folded: `disk/a` comes
  // before `disk/b`, the doubled data loss on `disk/b` asks for one option, and data loss comes
  // before the access change of the first step. The build wait has no effects and needs none.
  plan.steps = {
      call_step("vm/web", "update vm", any_call(), false, {Effect::AccessChange}),
      call_step("disk/b", "delete disk", any_call(), false, {Effect::DataLoss, Effect::DataLoss}),
      build_step("nixconf/web"),
      call_step("disk/a", "delete disk", any_call(), false, {Effect::DataLoss}),
  };
  // "0123" is shorter than the cut and is shown whole; it also sorts before the digest made of
  // `f`.
  plan.missing_sources = {std::string(64, 'f'), "0123"};
  // Fits the three resources of 6 characters; `nixconf/web` has 11 and gets 17 blanks instead.
  const std::string pad = std::string(22, ' ');
  EXPECT_EQ(render_plan(plan),
            "! vm/web" + pad + " update vm  [access-change]\n" + "! disk/b" + pad +
                " delete disk  [data-loss, data-loss]\n" + ". nixconf/web" + std::string(17, ' ') +
                " wait for build\n" + "! disk/a" + pad + " delete disk  [data-loss]\n" +
                "source 0123 is not uploaded yet\n" + "source ffffffffffff is not uploaded yet\n" +
                "\nApplying it needs: --allow data-loss:disk/a --allow data-loss:disk/b"
                " --allow access-change:vm/web\n");
}

// Texts a hostile platform might send, and how each must show.
struct HostileText {
  const char* name;
  // As sent by the platform, before any escaping.
  std::string raw;
  // The same text as a step line shows it. Tabs stay as they are, while line feeds and carriage
  // returns become `\n` and `\r`.
  std::string shown;
  std::string source_shown;  // as a missing source: its first 12 bytes, escaped
};

// In "return and blanks" the first 12 bytes are the 9 up to `ok` and 3 blanks, so the source form
// ends in three blanks. The C1 entry is two bytes in UTF-8 but one character, U+009B, and is
// escaped as one.
const HostileText kHostileTexts[] = {
    {"carriage return", "harmless\r", "harmless\\r", "harmless\\r"},
    {"return and blanks", "x\r~ vm/ok" + std::string(40, ' '), "x\\r~ vm/ok" + std::string(40, ' '),
     "x\\r~ vm/ok   "},
    {"title sequence", "\x1B]0;owned\x07", "\\u{1b}]0;owned\\u{7}", "\\u{1b}]0;owned\\u{7}"},
    {"clear screen", "\x1B[2J\x1B[H", "\\u{1b}[2J\\u{1b}[H", "\\u{1b}[2J\\u{1b}[H"},
    {"bell", "a\x07", "a\\u{7}", "a\\u{7}"},
    {"delete", "a\x7F\x7F", "a\\u{7f}\\u{7f}", "a\\u{7f}\\u{7f}"},
    {"c1 csi", "\xC2\x9B[2J", "\\u{9b}[2J", "\\u{9b}[2J"},
    {"mix with tab and line feed", "a\tb\nc\x1B", "a\tb\\nc\\u{1b}", "a\tb\\nc\\u{1b}"},
};

// Tab is let through because escaping keeps it, and line feed because a rendered plan has its own
// at the line ends. Line feeds from the platform are covered by the exact comparisons in the
// tests.
bool has_raw_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) return true;
    // U+0080 to U+009F are written as 0xC2 and a byte from 0x80 to 0x9F, which the mask 0xE0 picks
    // out. A printable character such as 0xC2 0xA9 gives 0xA0 and passes.
    if (byte == 0xC2 && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
      return true;
  }
  return false;
}

// Counts bytes where the renderer counts characters; the two agree because the texts passed in are
// plain ASCII once escaped. The test against 28 keeps the unsigned subtraction from wrapping on
// longer ones.
std::string padded(const std::string& resource) {
  return resource + std::string(resource.size() < 28 ? 28 - resource.size() : 0, ' ');
}

TEST(StepLine, ShowsControlsInThePlatformsTextsEscaped) {
  for (const HostileText& h : kHostileTexts) {
    SCOPED_TRACE(h.name);
    // The effect gives the line a marker and a suffix, the two parts a raw carriage return could
    // overwrite on a terminal.
    const Step in_summary =
        call_step("disk/data", "resize " + h.raw, any_call(), false, {Effect::DataLoss});
    EXPECT_EQ(render_step_line(in_summary),
              "! " + padded("disk/data") + " resize " + h.shown + "  [data-loss]");
    const Step in_resource =
        call_step("disk/" + h.raw, "delete disk", any_call(), false, {Effect::DataLoss});
    // The field is filled by the shown text, so the summary still lines up.
    EXPECT_EQ(render_step_line(in_resource),
              "! " + padded("disk/" + h.shown) + " delete disk  [data-loss]");
    // The marker decision reads the text as sent.
    EXPECT_EQ(marker_of(call_step("vm/a", "create" + h.raw)), "+");
  }
}

TEST(PlanText, ShowsControlsInSourcesAndAllowancesEscaped) {
  for (const HostileText& h : kHostileTexts) {
    SCOPED_TRACE(h.name);
    Plan plan;
    // Puts the raw text in the resource and the summary; the allowance is derived from the
    // resource, so it carries the text as well.
    plan.steps = {
        call_step("disk/" + h.raw, "delete " + h.raw, any_call(), false, {Effect::DataLoss})};
    plan.missing_sources = {h.raw};
    const std::string text = render_plan(plan);
    EXPECT_FALSE(has_raw_control(text)) << text;
    // A source entry is cut as sent, then escaped.
    EXPECT_NE(text.find("\nsource " + h.source_shown + " is not uploaded yet\n"),
              std::string::npos);
    // The option is built from the resource as sent and escaped when written, so what the user
    // sees matches the resource shown in the step line.
    EXPECT_TRUE(text.ends_with("\nApplying it needs: --allow data-loss:disk/" + h.shown + "\n"))
        << text;
    EXPECT_TRUE(text.starts_with("! " + padded("disk/" + h.shown) + " delete " + h.shown +
                                 "  [data-loss]\n"))
        << text;
  }
}

TEST(PlanText, CutsAMissingSourceBeforeEscapingIt) {
  Plan plan;
  plan.missing_sources = {"0123456789\x1B[2Jabcdef"};
  EXPECT_EQ(render_plan(plan),
            "Nothing to change.\n"
            "source 0123456789\\u{1b}[ is not uploaded yet\n");
}

TEST(ShortDigest, KeepsTwelveBytes) {
  // The result is a view into the temporary string, which lives until the comparison is done.
  // Storing the view in a variable would leave it dangling.
  EXPECT_EQ(short_digest(std::string(64, 'a') + "b"), std::string(12, 'a'));
  EXPECT_EQ(short_digest("0123456789ab"), "0123456789ab");
  EXPECT_EQ(short_digest("abc"), "abc");
  EXPECT_EQ(short_digest(""), "");
  // Byte 12 would fall inside the two-byte character: cut before it.
  EXPECT_EQ(short_digest("01234567890\xC3\xA9z"), "01234567890");
}

}  // namespace
}  // namespace tarnhold
