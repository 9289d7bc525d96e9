/*
 * Checks that platform answers decode into the right records, that refusals carry their exact
 * text, and that durations and the description of a running apply read as expected. Most tests
 * parse a JSON literal with parsed, hand it to a decode function and compare either the record or
 * the string from failure_of. The refusal texts are compared word for word, so a change of wording
 * in the JSON reader or in a record's name shows up here.
 */
#include "client/api_records.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "json/text_reader.hpp"

namespace tarnhold {
namespace {

// Bad JSON in a test marks the test failed but does not stop it: the null value returned lets the
// remaining cases run.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// A decode that succeeds by mistake gives "(decoded)", which matches no expected error, so the
// comparison fails with a readable text. Failures must also be of the Request kind, whatever their
// wording.
template <class T>
std::string failure_of(std::expected<T, AppError> decoded) {
  if (decoded) return "(decoded)";
  EXPECT_EQ(decoded.error().kind(), AppError::Kind::Request);
  return decoded.error().text();
}

// The object lists its keys in reverse and adds an unknown one, so it is matched by name; the
// array has no names and depends on the declared order of id, holder, started_at, expires_at,
// made, calls. Both must give the same record.
TEST(DecodeCurrent, ReadsTheObjectOrTheArrayForm) {
  const Current expected{"a1", "ann", 1000, -5, 2, 7};
  auto from_object = decode_current(
      parsed(R"({"calls":7,"made":2,"expires_at":-5,"started_at":1000,"holder":"ann","id":"a1",
                 "extra":{"deep":[1,2]}})"),
      "the current apply");
  ASSERT_TRUE(from_object) << from_object.error().text();
  EXPECT_EQ(*from_object, expected);
  auto from_array = decode_current(parsed(R"(["a1","ann",1000,-5,2,7])"), "the current apply");
  ASSERT_TRUE(from_array) << from_array.error().text();
  EXPECT_EQ(*from_array, expected);
}

TEST(DecodeCurrent, RefusalsNameTheContextAndTheJsonReadersText) {
  struct Case {
    std::string_view answer;
    std::string_view error;
  };
  // A number written as a float is refused even when it is whole, as 1.5e12 is, and
  // 9223372036854775808 is one past the largest i64. Too few array elements and too many give
  // different texts. {"id":7} reports the wrong type rather than the missing fields, because
  // reading stops at the first bad value.
  const Case cases[] = {
      {R"(["a1","ann",1,2,3])",
       "the current apply: invalid length 5, expected struct Current with 6 elements"},
      {R"([])", "the current apply: invalid length 0, expected struct Current with 6 elements"},
      {R"(["a1","ann",1,2,3,4,5])",
       "the current apply: invalid length 7, expected fewer elements in array"},
      {R"({"id":"a1","holder":"ann","started_at":1.5e12,"expires_at":0,"made":0,"calls":0})",
       "the current apply: invalid type: floating point `1500000000000.0`, expected i64"},
      {R"({"id":"a1","holder":"ann","started_at":9223372036854775808,"expires_at":0,"made":0,"calls":0})",
       "the current apply: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"a1","holder":"ann","started_at":0,"expires_at":0,"made":-1,"calls":0})",
       "the current apply: invalid value: integer `-1`, expected usize"},
      {R"({"id":"a1","holder":"ann","started_at":0,"expires_at":0,"made":0,"calls":"7"})",
       "the current apply: invalid type: string \"7\", expected usize"},
      {R"({"id":"a1","holder":"ann","started_at":0,"expires_at":0,"made":0})",
       "the current apply: missing field `calls`"},
      {R"({"id":7})", "the current apply: invalid type: integer `7`, expected a string"},
      {"null", "the current apply: invalid type: null, expected struct Current"},
      {R"("apply")", "the current apply: invalid type: string \"apply\", expected struct Current"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_of(decode_current(parsed(c.answer), "the current apply")), c.error)
        << c.answer;
}

TEST(DecodeTicket, SkipsUnknownMembersAndNeedsHeaders) {
  auto ticket =
      decode_ticket(parsed(R"({"source":"s","url":"https://store/x","method":"PUT","expires":3,
                 "headers":{"x-b":"2","X-A":"1"}})"),
                    "an upload ticket");
  ASSERT_TRUE(ticket) << ticket.error().text();
  // The headers are a sorted map, and upper case comes before lower case in byte order, so "X-A"
  // precedes "x-b" although the answer lists them the other way round. The names keep their case.
  EXPECT_EQ(*ticket, (Ticket{"s", "https://store/x", "PUT", {{"X-A", "1"}, {"x-b", "2"}}}));

  struct Case {
    std::string_view answer;
    std::string_view error;
  };
  // An absent headers member is an error, not an empty map, and the values in it must be strings:
  // the number 1 is not converted.
  const Case cases[] = {
      {R"({"source":"s","url":"u","method":"PUT"})", "an upload ticket: missing field `headers`"},
      {R"({"source":"s","url":"u","method":"PUT","headers":{"a":1}})",
       "an upload ticket: invalid type: integer `1`, expected a string"},
      {R"(["s","u","PUT"])",
       "an upload ticket: invalid length 3, expected struct Ticket with 4 elements"},
      {"null", "an upload ticket: invalid type: null, expected struct Ticket"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_of(decode_ticket(parsed(c.answer), "an upload ticket")), c.error) << c.answer;
}

TEST(DecodeStarted, ReadsThePlanAndChecksTheFence) {
  // The unknown "lease" key is skipped, and the nested plan is read by the plan's own record.
  auto started = decode_started(parsed(R"({"id":"a1","fence":3,"expires_at":99,"lease":"x",
                 "plan":{"steps":[],"missing_sources":["d1"]}})"),
                                "the apply");
  ASSERT_TRUE(started) << started.error().text();
  EXPECT_EQ(started->id, "a1");
  EXPECT_EQ(started->fence, 3u);
  EXPECT_EQ(started->expires_at, 99);
  EXPECT_TRUE(started->plan.steps.empty());
  EXPECT_EQ(started->plan.missing_sources, std::set<std::string>{"d1"});

  struct Case {
    std::string_view answer;
    std::string_view error;
  };
  // The fence is unsigned, so -3 is out of range rather than of the wrong type. The array with
  // three elements stops short of the plan.
  const Case cases[] = {
      {R"({"id":"a1","fence":-3,"expires_at":0,"plan":{"steps":[]}})",
       "the apply: invalid value: integer `-3`, expected u64"},
      {R"(["a1",3,0])", "the apply: invalid length 3, expected struct Started with 4 elements"},
      {R"({"id":"a1","fence":3,"expires_at":0})", "the apply: missing field `plan`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_of(decode_started(parsed(c.answer), "the apply")), c.error) << c.answer;
}

TEST(DecodeExport, DefaultsNotesAndOmittedAndRefusesUnknownManifestKeys) {
  auto only_manifest = decode_export(parsed(R"([{}])"), "the export");
  ASSERT_TRUE(only_manifest) << only_manifest.error().text();
  EXPECT_TRUE(only_manifest->notes.empty());
  EXPECT_TRUE(only_manifest->omitted.empty());

  // The notes keep the order of the answer, "b" before "a", and the unknown top-level "v" is
  // skipped.
  auto full = decode_export(
      parsed(
          R"({"manifest":{"roles":{"r":{}}},"notes":["b","a"],"omitted":{"vms/x":"why"},"v":1})"),
      "the export");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->manifest.roles.size(), 1u);
  EXPECT_EQ(full->notes, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(full->omitted, (std::map<std::string, std::string>{{"vms/x", "why"}}));

  // Skipping unknown keys applies to the export itself, not to the manifest inside it, which
  // refuses "robots". Only the start of the text is compared, leaving out the list of expected
  // fields.
  auto unknown = decode_export(parsed(R"({"manifest":{"robots":{}}})"), "the export");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().text().starts_with("the export: unknown field `robots`, expected "))
      << unknown.error().text();
  // An empty array lacks even the manifest. The count in the message is 3 because it includes the
  // two members that have defaults.
  EXPECT_EQ(failure_of(decode_export(parsed("[]"), "the export")),
            "the export: invalid length 0, expected struct Export with 3 elements");
}

TEST(DecodeExport, RefusalsShowTheAnswersControlsEscaped) {
  auto unknown =
      decode_export(parsed(R"({"manifest":{"ro\u001b]0;x\u0007\rbots":{}}})"), "the export");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().text().starts_with(
      "the export: unknown field `ro\\u{1b}]0;x\\u{7}\\rbots`, expected "))
      << unknown.error().text();
}

TEST(DecodePlan, FailsUnderItsContext) {
  // A default-made json::Value is null, which the plan reader refuses.
  EXPECT_EQ(failure_of(decode_plan(json::Value(), "the plan")),
            "the plan: invalid type: null, expected struct Plan");
  auto plan = decode_plan(parsed(R"({"steps":[],"note":1})"), "the plan");
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_TRUE(plan->steps.empty());
}

TEST(FormatDuration, Boundaries) {
  struct Case {
    std::int64_t ms;
    std::string_view text;
  };
  // The pairs sit on both sides of each change of unit: 59'999 ms is still 59s and 60'000 is 1m
  // 0s. Hours do not roll over into days, so 90'061'000 ms is 25h 1m with its last second dropped.
  const Case cases[] = {
      {-1, "0s"},
      {std::numeric_limits<std::int64_t>::min(), "0s"},
      {0, "0s"},
      {999, "0s"},
      {59'999, "59s"},
      {60'000, "1m 0s"},
      {90'000, "1m 30s"},
      {3'599'999, "59m 59s"},
      {3'600'000, "1h 0m"},
      {3'725'000, "1h 2m"},
      {90'061'000, "25h 1m"},
      {std::numeric_limits<std::int64_t>::max(), "2562047788015h 12m"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.ms), c.text) << c.ms;
}

TEST(DescribeCurrentApply, MeasuresAgeAndLeaseFromNow) {
  const std::int64_t now = 1'700'000'000'000;
  struct Case {
    Current current;
    std::string_view text;
  };
  // In the second case the start lies 5 s ahead and the lease ended 1 ms ago, so both differences
  // are negative and show as 0s. In the third, now minus the i64 minimum saturates at the maximum,
  // which gives the long age, while the minimum minus now saturates at the minimum and shows as
  // 0s.
  const Case cases[] = {
      {{"a1", "ann@example", now - 3'725'000, now + 90'000, 3, 10},
       "apply a1 by ann@example started 1h 2m ago and made 3 of its 10 calls; its lease runs out "
       "in 1m 30s"},
      {{"a2", "bob", now + 5'000, now - 1, 0, 0},
       "apply a2 by bob started 0s ago and made 0 of its 0 calls; its lease runs out in 0s"},
      // Times from anywhere in the i64 range: no overflow on the way.
      {{"a3", "c", std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::min(), 1, 2},
       "apply a3 by c started 2562047788015h 12m ago and made 1 of its 2 calls; its lease runs out "
       "in 0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_current_apply(c.current, now), c.text);
}

TEST(DescribeCurrentApply, ShowsControlsInTheIdAndHolderEscaped) {
  const std::int64_t now = 1'700'000'000'000;
  // The bytes C2 9B are the UTF-8 form of the control U+009B, so they must be escaped as one
  // character, not two. The tab is the one control here that stays as it is.
  const Current current{"a1\r\x1B[2K", "ann\x07\xC2\x9B\tbo\nb", now - 5'000, now + 60'000, 0, 2};
  EXPECT_EQ(describe_current_apply(current, now),
            "apply a1\\r\\u{1b}[2K by ann\\u{7}\\u{9b}\tbo\\nb started 5s ago and made 0 of its 2 "
            "calls; its lease runs out in 1m 0s");
}

}  // namespace
}  // namespace tarnhold
