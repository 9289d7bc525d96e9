/*
 * Reads the same JSON twice, once straight from text and once through a parsed value, and checks
 * that both give the expected plan or the expected error. Two tables drive most of it: failures
 * compare whole messages, positions included for text, while successes compare the resulting plans
 * with `steps_equal`. Both go through `read_text` and `read_value`, so a new case needs only a
 * table entry. The remaining tests cover how request bodies compare, where the reader stops after
 * a plan, and bare lists of steps.
 */
#include "plan/plan_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/expected.hpp"
#include "json/text_reader.hpp"
#include "plan/plan.hpp"
#include "support/plan_steps.hpp"

namespace tarnhold {
namespace {

// A whole document holding just a plan, as text and as a parsed value.
std::expected<Plan, json::Error> read_text(std::string_view text) {
  // The plan reader stops right after the value, so `finish` has to be called to refuse anything
  // left behind it. Without that call, a plan followed by stray characters would pass as a whole
  // document.
  json::TextReader reader(text);
  auto plan = plan_from_json_text(reader);
  if (!plan) return plan;
  TRY(reader.finish());
  return plan;
}

// Text that is no JSON fails in `json::parse`, before the plan reader sees anything. Such cases
// therefore say nothing about `plan_from_value`, and the failure table leaves their value form
// out.
std::expected<Plan, json::Error> read_value(std::string_view text) {
  auto value = json::parse(text);
  TRY(value);
  return plan_from_value(std::move(*value));
}

// Opens the plan, the list and one step, and leaves the step open, so a case adds its member and
// closes with `}]}`. It is 40 characters long, so the added text starts at column 41: in
// `"effects":null` the null ends at column 54, which is the column its error reports.
const std::string step_head = R"({"steps":[{"resource":"r","summary":"s",)";
const std::string effects_msg =
    "expected one of `data-loss`, `interruption`, `endpoint-change`, `access-change`";

// One faulty document with the message each form must give. `value_error` has three uses: a
// message of its own, empty to skip the value form, or the marker `same` from the test below.
struct FailureCase {
  std::string text;
  // What the text form gives, position included.
  std::string text_error;
  // What the value form gives; empty where the text is no JSON or where a
  // parsed value cannot hold the fault (a key given twice).
  std::string value_error;
};

// Columns count from the start of the one-line document, the part from `step_head` included. A
// case whose text contained a line feed would need another line number than the fixed 1.
std::string at(std::string message, int column) {
  return message + " at line 1 column " + std::to_string(column);
}

// Pins the exact wording and column of each error, so a change in the reader's order of checks
// shows up here even when the document is still refused. The two forms differ mainly where text is
// judged while it is being read: an extra array element is `trailing characters` in text, but a
// length error in a value.
TEST(PlanReader, FailuresInBothForms) {
  // Stands for the text message without its position. No message in the table is a bare equals
  // sign, so the marker cannot be mistaken for one.
  const std::string same = "=";
  // For an array that is too short, the length reported is the place of the first required member
  // not found. `["r","s"]` has two elements but gives 3, the index of the action, because the
  // effects at index 2 may be left out. For an action the count starts after the kind:
  // `["await_build","web"]` gives 1, the index of the revision.
  const FailureCase cases[] = {
      {R"({"steps":null})", at("invalid type: null, expected a sequence", 13), same},
      {"{}", at("missing field `steps`", 2), same},
      {"[]", at("invalid length 0, expected struct Plan with 2 elements", 2), same},
      {"[[],[],1]", at("trailing characters", 8),
       "invalid length 3, expected fewer elements in array"},
      {"[[],[],]", at("trailing comma", 8), ""},
      {"5", at("invalid type: integer `5`, expected struct Plan", 1), same},
      {R"({"steps":[],"missing_sources":["a",1]})",
       at("invalid type: integer `1`, expected a string", 36), same},
      {R"({"x":[1,],"steps":[]})", at("trailing comma", 9), ""},
      // Steps.
      {R"({"steps":[["r","s"]]})", at("invalid length 3, expected struct Step with 4 elements", 19),
       same},
      {R"({"steps":[["r","s",[],["await_build","n",1],9]]})", at("trailing characters", 45),
       "invalid length 5, expected fewer elements in array"},
      {R"({"steps":[{"summary":5,"resource":6}]})",
       at("invalid type: integer `5`, expected a string", 22),
       "invalid type: integer `6`, expected a string"},
      {R"({"steps":[{"resource":"a","resource":"b"}]})", at("duplicate field `resource`", 36), ""},
      // Effects.
      {step_head + R"("effects":null}]})", at("invalid type: null, expected a sequence", 54), same},
      {step_head + R"("effects":["Data-loss"]}]})",
       at("unknown variant `Data-loss`, " + effects_msg, 62), same},
      {step_head + R"("effects":[{"data-loss":true}]}]})",
       at("invalid type: boolean `true`, expected unit", 68), same},
      {step_head + R"("effects":[{}]}]})", at("expected value", 53),
       "invalid value: map, expected map with a single key"},
      {step_head + R"("effects":[{"data-loss":null,"interruption":null}]}]})",
       at("expected value", 68), "invalid value: map, expected map with a single key"},
      {step_head + R"("effects":[5]}]})", at("expected value", 52),
       "invalid type: integer `5`, expected string or map"},
      // The action's kind, judged as soon as it is met.
      {step_head + R"("action":{"call":{"method":"GET","path":"/"}}}]})",
       at("missing field `kind`", 85), same},
      {step_head + R"("action":{"kind":"Call"}}]})",
       at("unknown variant `Call`, expected one of `call`, `await_build`, `await_deployment`", 63),
       same},
      {step_head + R"("action":{"kind":5}}]})",
       at("invalid type: integer `5`, expected variant identifier", 58), same},
      {step_head + R"("action":{"kind":"call","kind":"call"}}]})", at("duplicate field `kind`", 70),
       ""},
      // Judged before the members after it are read, even one that is no JSON.
      {step_head + R"("action":{"kind":"Call","call":[}}]})",
       at("unknown variant `Call`, expected one of `call`, `await_build`, `await_deployment`", 63),
       ""},
      {step_head + R"("action":"x"}]})",
       at("invalid type: string \"x\", expected internally tagged enum Action", 52), same},
      {step_head + R"("action":[]}]})", at("missing field `kind`", 51), same},
      // The variant's members, judged once the action is buffered.
      {step_head + R"("action":["await_build","web"]}]})",
       at("invalid length 1, expected struct variant Action::AwaitBuild with 2 elements", 70),
       same},
      {step_head + R"("action":["await_build","web",7,8]}]})",
       at("invalid length 3, expected 2 elements in sequence", 74), same},
      {step_head + R"("action":{"kind":"await_build","nixconf":"web","revision":-1}}]})",
       at("invalid value: integer `-1`, expected u64", 101), same},
      {step_head + R"("action":["await_build","n",18446744073709551616]}]})",
       at("invalid type: floating point `1.8446744073709552e19`, expected u64", 89), same},
      {step_head + R"("action":{"kind":"call"}}]})", at("missing field `call`", 64), same},
      {step_head + R"("action":["call",["GET","/p",null,1]]}]})",
       at("invalid length 4, expected 3 elements in sequence", 77), same},
      {step_head + R"("action":{"kind":"call","call":"x"}}]})",
       at("invalid type: string \"x\", expected struct Call", 75), same},
      {step_head + R"("action":{"kind":"call","call":{"method":"GET"}}}]})",
       at("missing field `path`", 88), same},
      {step_head +
           R"("action":{"call":{"method":"GET","path":"/"},"retry_on_conflict":"yes","kind":"call"}}]})",
       at("invalid type: string \"yes\", expected a boolean", 125), same},
      // Text judges members in document order, a value in key order.
      {step_head + R"("action":{"kind":"await_build","revision":"x","nixconf":5}}]})",
       at("invalid type: string \"x\", expected u64", 98),
       "invalid type: integer `5`, expected a string"},
      {step_head + R"("action":{"kind":"await_build","nixconf":"a","nixconf":"b","revision":1}}]})",
       at("duplicate field `nixconf`", 112), ""},
  };
  for (const FailureCase& c : cases) {
    auto from_text = read_text(c.text);
    // Asserted, not just expected, because calling `error()` on a result that holds a plan is
    // undefined behaviour. A failure here ends the whole test, so the cases after it do not run.
    ASSERT_FALSE(from_text.has_value()) << c.text;
    EXPECT_EQ(from_text.error().text(), c.text_error) << c.text;
    // The text form has been checked by now, so a case without a value message still tests
    // something.
    if (c.value_error.empty()) continue;
    auto from_value = read_value(c.text);
    ASSERT_FALSE(from_value.has_value()) << c.text;
    const std::string expected = c.value_error == same
                                     ? c.text_error.substr(0, c.text_error.rfind(" at line "))
                                     : c.value_error;
    EXPECT_EQ(from_value.error().text(), expected) << c.text;
  }
}

// Fixes the resource and the summary to the two texts that the call cases below write in their
// JSON. Changing either here means changing those documents too.
Step call_step(std::string method, std::string path, std::optional<json::Value> body, bool retry) {
  return testing::call_step("vm/web", "update vm web",
                            Call{std::move(method), std::move(path), std::move(body)}, retry);
}

// Holds a single expected plan for both forms, since a valid document has to mean the same
// whichever way it is read.
struct SuccessCase {
  const char* name;
  std::string text;
  Plan expected;
};

// The missing sources are a set, so the expected value is already sorted and free of repeats,
// whatever order a case lists them in.
Plan plan_of(std::vector<Step> steps, std::set<std::string> missing = {}) {
  Plan plan;
  plan.steps = std::move(steps);
  plan.missing_sources = std::move(missing);
  return plan;
}

// Being a helper, it is left by a failed ASSERT without ending the test that called it; the label
// then tells which case and form went wrong.
void expect_plan(const Plan& actual, const Plan& expected, const std::string& label) {
  // `steps_equal` looks only at the first `n` steps, so the sizes must be compared first. Without
  // this line, an extra step at the end of the actual plan would go unnoticed.
  ASSERT_EQ(actual.steps.size(), expected.steps.size()) << label;
  EXPECT_TRUE(steps_equal(actual.steps, expected.steps, expected.steps.size())) << label;
  EXPECT_EQ(actual.missing_sources, expected.missing_sources) << label;
}

// Covers what the reader accepts: objects or arrays at each level, unknown members, the kind
// placed after the members it governs, and optional members that are absent, null or given their
// default.
TEST(PlanReader, ReadsEveryShapeInBothForms) {
  json::Value::Object body;
  // The number kinds have to match the JSON, where the texts write `1.0` and `-2`. An integer 1
  // here would make the comparison fail, since 1 and 1.0 are different values.
  body["a"] = json::Value(json::Value::Array{json::Value(1.0), json::Value(-2)});
  body["b"] = json::Value("x");
  const json::Value body_value(std::move(body));
  // The repeated effect is deliberate: effects are a list whose order and repeats must survive
  // reading, unlike the missing sources, which fold.
  const Step build = testing::wait_step("nixconf/web", "build", AwaitBuild{"web", 7},
                                        {Effect::DataLoss, Effect::Interruption, Effect::DataLoss});
  // The deployment number is the largest a u64 holds. The failure table has the next one up,
  // 18446744073709551616, which turns into a floating point number and is refused.
  const Step deploy =
      testing::wait_step("function/f", "deploy", AwaitDeployment{"f", 18446744073709551615u});
  // Arrays may stop early when only optional members remain: `["GET","/p"]` is a call without a
  // body, and `[[]]` is a plan whose missing sources are empty. An absent body and a null one both
  // end up as no body.
  const SuccessCase cases[] = {
      {"unknown members everywhere",
       R"({"x":{"deep":[1,{"y":null}]},"steps":[{"resource":"vm/web","zz":[],)"
       R"("summary":"update vm web","action":{"kind":"call","extra":{"k":1},)"
       R"("call":{"method":"GET","path":"/p","q":"r"}}}],"tail":true})",
       plan_of({call_step("GET", "/p", std::nullopt, false)})},
      {"kind last, body and retry",
       R"({"steps":[{"resource":"vm/web","summary":"update vm web","action":)"
       R"({"call":{"body":{"b":"x","a":[1.0,-2]},"path":"/p","method":"PUT"},)"
       R"("retry_on_conflict":true,"kind":"call"}}]})",
       plan_of({call_step("PUT", "/p", body_value, true)})},
      {"array forms everywhere",
       R"([[["vm/web","update vm web",[],["call",["PUT","/p",{"a":[1.0,-2],"b":"x"}],true]]]])",
       plan_of({call_step("PUT", "/p", body_value, true)})},
      {"null body, explicit false",
       R"({"steps":[{"resource":"vm/web","summary":"update vm web","action":)"
       R"({"kind":"call","call":{"method":"GET","path":"/p","body":null},)"
       R"("retry_on_conflict":false}}]})",
       plan_of({call_step("GET", "/p", std::nullopt, false)})},
      {"call array without body",
       R"({"steps":[["vm/web","update vm web",[],["call",["GET","/p"]]]]})",
       plan_of({call_step("GET", "/p", std::nullopt, false)})},
      {"effect shapes and repeats, waits",
       R"({"steps":[{"resource":"nixconf/web","summary":"build","effects":)"
       R"(["data-loss",{"interruption":null},"data-loss"],)"
       R"("action":["await_build","web",7]},)"
       R"({"resource":"function/f","summary":"deploy","action":)"
       R"({"deployment":18446744073709551615,"function":"f","kind":"await_deployment"}}]})",
       plan_of({build, deploy})},
      {"missing sources fold and sort", R"({"missing_sources":["b","a","b"],"steps":[]})",
       plan_of({}, {"a", "b"})},
      {"plan array of steps alone", "[[]]", plan_of({})},
  };
  for (const SuccessCase& c : cases) {
    auto from_text = read_text(c.text);
    ASSERT_TRUE(from_text.has_value()) << c.name << ": " << from_text.error().text();
    expect_plan(*from_text, c.expected, std::string(c.name) + " (text)");
    auto from_value = read_value(c.text);
    ASSERT_TRUE(from_value.has_value()) << c.name << ": " << from_value.error().text();
    expect_plan(*from_value, c.expected, std::string(c.name) + " (value)");
  }
}

// Checks that the reader keeps enough of a body for `steps_equal` to tell real differences from
// mere member order.
TEST(PlanReader, BodiesCompareAsValues) {
  const auto steps_with_body = [](std::string_view body) {
    const std::string text =
        std::string(R"({"steps":[{"resource":"r","summary":"s","action":{"kind":"call",)") +
        R"("call":{"method":"POST","path":"/p","body":)" + std::string(body) + "}}}]}";
    auto plan = read_text(text);
    // Only an EXPECT works here, because ASSERT returns without a value and this lambda returns a
    // list.
    EXPECT_TRUE(plan.has_value()) << text;
    // An unreadable plan yields an empty list, which `steps_equal` calls unequal when asked for
    // one step, so the test goes on without touching a missing plan.
    return plan ? plan->steps : std::vector<Step>{};
  };
  // The reference body. Each comparison below changes one thing: member order, which does not
  // count, then the number's kind and the array's order, which do.
  const auto a = steps_with_body(R"({"b":1,"a":[true,null]})");
  EXPECT_TRUE(steps_equal(a, steps_with_body(R"({"a":[true,null],"b":1})"), 1));
  EXPECT_FALSE(steps_equal(a, steps_with_body(R"({"a":[true,null],"b":1.0})"), 1));
  EXPECT_FALSE(steps_equal(a, steps_with_body(R"({"a":[null,true],"b":1})"), 1));
}

TEST(PlanReader, TextLeavesReaderAfterThePlan) {
  json::TextReader reader(R"({"steps":[]} ,)");
  ASSERT_TRUE(plan_from_json_text(reader).has_value());
  // `{"steps":[]}` is 12 characters long, so the blank and the comma after it are still unread. A
  // caller reading a plan inside a larger document relies on this to carry on from there.
  EXPECT_EQ(reader.offset(), 12u);
}

TEST(StepsReader, ReadsAListOfSteps) {
  // Mixes an array step and an object step in one list, as each step is free to use either form.
  auto value = json::parse(R"([["a","s",[],["await_build","n",1]],{"resource":"b","summary":"t",)"
                           R"("action":["await_deployment","f",2]}])");
  ASSERT_TRUE(value.has_value());
  auto steps = steps_from_value(std::move(*value));
  ASSERT_TRUE(steps.has_value()) << steps.error().text();
  const std::vector<Step> expected = {testing::wait_step("a", "s", AwaitBuild{"n", 1}),
                                      testing::wait_step("b", "t", AwaitDeployment{"f", 2})};
  // Guards the comparison below, which would not see a third step.
  ASSERT_EQ(steps->size(), 2u);
  EXPECT_TRUE(steps_equal(*steps, expected, 2));

  // The wrong type is recognised before anything is consumed, hence column 0 in the message.
  json::TextReader reader(R"({"resource":"a"})");
  auto refused = steps_from_json_text(reader);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "invalid type: map, expected a sequence at line 1 column 0");
}

}  // namespace
}  // namespace tarnhold
