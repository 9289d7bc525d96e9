#include "json/record.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/text_reader.hpp"
#include "support/record_test_fixture.hpp"

namespace json {
namespace {

using namespace json::fixture;

// "ok" or the error's text, so that a table can hold both outcomes.
template <class T>
std::string value_outcome(const Record<T>& record, std::string_view text) {
  // Broken JSON gets a prefix of its own, so a typo in a test input can't pass for an error from
  // the record.
  auto value = parse(text);
  if (!value) return "unparsable test input: " + value.error().text();
  // Moved, because reading takes the value apart and it isn't needed again.
  auto read = record.read(std::move(*value));
  return read ? "ok" : read.error().text();
}

// A record stops at the end of its own value. finish() is what notices anything behind it:
// trailing whitespace gives "ok", while a second {} gives "trailing characters".
template <class T>
std::string text_outcome(const Record<T>& record, std::string_view text) {
  TextReader reader(text);
  auto read = record.read(reader);
  if (!read) return read.error().text();
  auto end = reader.finish();
  return end ? "ok" : end.error().text();
}

// std::function lets one table mix records of different types, since the type T disappears behind
// a function from text to text.
struct Case {
  std::function<std::string(std::string_view)> outcome;
  std::string input;
  std::string expected;
};

// Binds a record to an outcome helper, which leaves the row to supply only the input. The name
// says which record and which source are used.
const auto manifest_from_value = [](std::string_view t) {
  return value_outcome(manifest_record(), t);
};
const auto plan_from_value = [](std::string_view t) { return value_outcome(plan_record(), t); };
const auto saved_from_text = [](std::string_view t) { return text_outcome(saved_record(), t); };

// What name_list makes of the manifest's twelve field names. The order is that of the declaration,
// so reordering or adding a field there changes this text too.
constexpr std::string_view section_list =
    "one of `policies`, `guardrails`, `roles`, `nixconfs`, `vms`, `domains`, `secrets`, "
    "`functions`, `disks`, `buckets`, `queues`, `tables`";

// Completes a VM that already has both required fields, so that the member under test is the only
// possible cause of an error. The member can't be empty, as a comma stands before it; the three
// closing braces end the VM, the map and the manifest.
std::string vm_with(std::string_view member) {
  return std::string(R"({"vms": {"web": {"nixconf": "n", "role": "r", )") + std::string(member) +
         "}}}";
}

// Pins the messages for parsed values, which carry no position. The rows go through unknown and
// missing fields, wrong types, numbers out of range, the forms of the state variant and arrays
// that are too short or too long.
TEST(RecordFromValue, GivesTheStandardMessages) {
  // A std::string copy, because a literal and a string_view can't be joined with +.
  const std::string sections(section_list);
  // Some rows sit right at a limit: 4294967296 is one more than a u32 holds, and thirteen elements
  // are one more than the manifest has fields. 2.0 is refused for a u32 although it is whole,
  // because its kind is floating point. The function ["r"] reports length 2, not 1: field 1 may be
  // left out, so field 2 is the first one that is really missed.
  const std::vector<Case> cases = {
      {manifest_from_value, "{}", "ok"},
      {manifest_from_value, "[]", "ok"},
      {manifest_from_value, "[{},{},{},{},{},{},{},{},{},{},{},{},{}]",
       "invalid length 13, expected fewer elements in array"},
      {manifest_from_value, "[{}, null]", "invalid type: null, expected a map"},
      {manifest_from_value, "null", "invalid type: null, expected struct Manifest"},
      {manifest_from_value, R"({"vms": []})", "invalid type: sequence, expected a map"},
      {manifest_from_value, R"({"vm": {}})", "unknown field `vm`, expected " + sections},
      {manifest_from_value, R"({"buckets": {"b": {"x": 1}}})",
       "unknown field `x`, expected `policy`"},
      {manifest_from_value, R"({"domains": {"d": {"vm": "w", "port": 1, "zz": 1}}})",
       "unknown field `zz`, expected `vm` or `port`"},
      {manifest_from_value, R"({"disks": {"d": {"Size_gib": 1}}})",
       "unknown field `Size_gib`, expected `size_gib`"},
      {manifest_from_value, R"({"vms": {"w": {"zz": 1, "role": "r"}}})",
       "unknown field `zz`, expected one of `nixconf`, `role`, `vcpus`, `memory_mib`, `disk`, "
       "`ports`, `state`"},
      {manifest_from_value, R"({"vms": {"w": {}}})", "missing field `nixconf`"},
      {manifest_from_value, R"({"vms": {"w": {"nixconf": "n"}}})", "missing field `role`"},
      // Members are read in key order, so a bad value is met before a missing field.
      {manifest_from_value, R"({"vms": {"w": {"vcpus": "1"}}})",
       "invalid type: string \"1\", expected u32"},
      {manifest_from_value, vm_with(R"("vcpus": -1)"), "invalid value: integer `-1`, expected u32"},
      {manifest_from_value, vm_with(R"("vcpus": 4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {manifest_from_value, vm_with(R"("vcpus": 2.0)"),
       "invalid type: floating point `2.0`, expected u32"},
      {manifest_from_value, vm_with(R"("vcpus": null)"), "invalid type: null, expected u32"},
      {manifest_from_value, vm_with(R"("vcpus": 0)"), "ok"},
      {manifest_from_value, vm_with(R"("ports": [70000])"),
       "invalid value: integer `70000`, expected u16"},
      {manifest_from_value, vm_with(R"("ports": 80)"),
       "invalid type: integer `80`, expected a sequence"},
      {manifest_from_value, vm_with(R"("disk": null)"), "ok"},
      {manifest_from_value, R"({"secrets": {"s": {"description": null}}})",
       "invalid type: null, expected a string"},
      {manifest_from_value, vm_with(R"("state": "Stopped")"),
       "unknown variant `Stopped`, expected `running` or `stopped`"},
      {manifest_from_value, vm_with(R"("state": {})"),
       "invalid value: map, expected map with a single key"},
      {manifest_from_value, vm_with(R"("state": {"running": null, "stopped": null})"),
       "invalid value: map, expected map with a single key"},
      {manifest_from_value, vm_with(R"("state": {"paused": 1})"),
       "unknown variant `paused`, expected `running` or `stopped`"},
      {manifest_from_value, vm_with(R"("state": {"stopped": 1})"),
       "invalid type: integer `1`, expected unit"},
      {manifest_from_value, vm_with(R"("state": 1)"),
       "invalid type: integer `1`, expected string or map"},
      {manifest_from_value, R"({"vms": {"w": ["n"]}})",
       "invalid length 1, expected struct Vm with 7 elements"},
      {manifest_from_value, R"({"vms": {"w": []}})",
       "invalid length 0, expected struct Vm with 7 elements"},
      {manifest_from_value, R"({"disks": {"d": []}})",
       "invalid length 0, expected struct Disk with 1 element"},
      {manifest_from_value, R"({"disks": {"d": [1, 2]}})",
       "invalid length 2, expected fewer elements in array"},
      // A failure inside an element comes before the surplus.
      {manifest_from_value, R"({"disks": {"d": [-1, 2]}})",
       "invalid value: integer `-1`, expected u64"},
      {manifest_from_value, R"({"functions": {"f": ["r"]}})",
       "invalid length 2, expected struct Function with 4 elements"},
      {manifest_from_value, R"({"functions": {"f": {"role": "r", "handler": null}}})",
       "invalid type: null, expected struct SourceRef"},
      {manifest_from_value, R"({"functions": {"f": ["r", null, ["s", "a"], null]}})", "ok"},
      {manifest_from_value, R"({"vms": {"w": "x\ty"}})",
       "invalid type: string \"x\\ty\", expected struct Vm"},
      {manifest_from_value, R"({"vms": {"w": true}})",
       "invalid type: boolean `true`, expected struct Vm"},
      {plan_from_value, R"({"steps": [], "extra": {"deep": [1, {"x": null}]}})", "ok"},
      {plan_from_value, "[]", "invalid length 0, expected struct Plan with 2 elements"},
      {plan_from_value, "[[]]", "ok"},
      {plan_from_value, "[[], [], 1]", "invalid length 3, expected fewer elements in array"},
      {plan_from_value, R"({"missing_sources": []})", "missing field `steps`"},
      {plan_from_value, R"({"steps": [], "missing_sources": null})",
       "invalid type: null, expected a sequence"},
      {plan_from_value, "1.5e300", "invalid type: floating point `1.5e300`, expected struct Plan"},
  };
  // EXPECT rather than ASSERT, so one failing row doesn't hide the others. The input is printed
  // because the rows share this line and would otherwise look alike.
  for (const Case& c : cases) EXPECT_EQ(c.outcome(c.input), c.expected) << c.input;
}

// Reads two VMs of one manifest, "a" in array form with only the required fields and "b" in object
// form with most fields given, to compare stored values and defaults.
TEST(RecordFromValue, FillsFieldsAndDefaults) {
  auto value = parse(R"({"vms": {"a": ["n", "r"], "b": {"nixconf": "x", "role": "y",
      "ports": [443, 80, 443], "state": {"stopped": null}, "disk": "d"}}, "disks": {"": [10]}})");
  // Stops here on failure, since using the content of an expected that holds an error is
  // undefined.
  ASSERT_TRUE(value);
  auto manifest = manifest_record().read(std::move(*value));
  ASSERT_TRUE(manifest) << manifest.error().text();
  // Two elements fill nixconf and role; the other five fields keep the struct's defaults, among
  // them 1 vCPU and 512 MiB.
  EXPECT_EQ(manifest->vms.at("a"), (Vm{"n", "r", 1, 512, std::nullopt, {}, VmState::running}));
  // The ports 443, 80, 443 come out as 80 and 443, so the repeated one is dropped without an
  // error. The members vcpus and memory_mib were left out and keep their defaults.
  EXPECT_EQ(manifest->vms.at("b"), (Vm{"x", "y", 1, 512, "d", {80, 443}, VmState::stopped}));
  // An empty string is accepted as a name, and a one-field record can be written as [10].
  EXPECT_EQ(manifest->disks.at("").size_gib, 10u);
}

// Wraps a manifest into a whole document with an empty plan. The text put in front is 13
// characters long, so the manifest starts at column 14, which is the base for working out the
// columns in the table below.
std::string saved(std::string_view manifest) {
  return R"({"manifest": )" + std::string(manifest) + R"(, "plan": {"steps": []}})";
}

// A depth of 3 gives [[[]]]: balanced and empty at the core, so that nothing but the nesting can
// be at fault.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(RecordFromText, StampsEveryErrorWithItsPlace) {
  const std::string sections(section_list);
  // Left open just before the value of state, so a row adds that value and then three closing
  // braces. A value that is itself an object brings a fourth.
  const std::string vm = R"({"vms": {"web": {"nixconf": "n", "role": "r", "state": )";
  // Together with the text from saved, 42 characters precede the number. That puts -1 at columns
  // 43 and 44, and its error is expected at column 44.
  const std::string size = R"({"disks": {"d": {"size_gib": )";
  // The nesting rows find the exact limit. Four objects enclose the policy, so 123 arrays make 127
  // levels and pass, while 124 make 128 and fail at the last opening bracket, column 42 + 124 =
  // 166. For size_gib, 18446744073709551615 is the largest u64; one more is read as floating point
  // and refused by type, not by range. A surplus element is "trailing characters" here, unlike in
  // the value table.
  const std::vector<Case> cases = {
      {saved_from_text,
       saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "vcpus": 2, )"
             R"("vcpus": 3}}})"),
       "duplicate field `vcpus` at line 1 column 78"},
      {saved_from_text, saved(R"({"vms": {"web": {"nixconf": "n"}}})"),
       "missing field `role` at line 1 column 45"},
      {saved_from_text, saved(R"({"vm": {}})"),
       "unknown field `vm`, expected " + sections + " at line 1 column 18"},
      {saved_from_text, saved(R"({"vms": {"web": {"nixconf": 5, "bogus": 1}}})"),
       "invalid type: integer `5`, expected a string at line 1 column 42"},
      {saved_from_text, saved(R"({"vms": {"web": ["n"]}})"),
       "invalid length 1, expected struct Vm with 7 elements at line 1 column 34"},
      {saved_from_text, saved(R"({"vms": {"web": ["n", "r"]}})"), "ok"},
      {saved_from_text, saved(R"({"disks": {"d": [10]}})"), "ok"},
      {saved_from_text, saved(R"({"disks": {"d": []}})"),
       "invalid length 0, expected struct Disk with 1 element at line 1 column 31"},
      {saved_from_text, saved(R"({"disks": {"d": [10, 20]}})"),
       "trailing characters at line 1 column 35"},
      {saved_from_text, saved(R"({"disks": {"d": [10, ]}})"), "trailing comma at line 1 column 35"},
      {saved_from_text, saved(size + "18446744073709551615}}}"), "ok"},
      {saved_from_text, saved(size + "1.0}}}"),
       "invalid type: floating point `1.0`, expected u64 at line 1 column 45"},
      {saved_from_text, saved(size + "1e3}}}"),
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 45"},
      {saved_from_text, saved(size + "-0}}}"),
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 44"},
      {saved_from_text, saved(size + "18446744073709551616}}}"),
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 62"},
      {saved_from_text, saved(size + "-1}}}"),
       "invalid value: integer `-1`, expected u64 at line 1 column 44"},
      {saved_from_text, saved(size + "01}}}"), "invalid number at line 1 column 44"},
      {saved_from_text, saved(R"({"domains": {"www": {"vm": "web", "port": 70000}}})"),
       "invalid value: integer `70000`, expected u16 at line 1 column 60"},
      {saved_from_text, saved(vm + R"("stopped"}}})"), "ok"},
      {saved_from_text, saved(vm + R"({"stopped": null}}}})"), "ok"},
      {saved_from_text, saved(vm + "1}}}"), "expected value at line 1 column 69"},
      {saved_from_text, saved(vm + R"("paused"}}})"),
       "unknown variant `paused`, expected `running` or `stopped` at line 1 column 76"},
      {saved_from_text, saved(vm + R"({"stopped": 1}}}})"),
       "invalid type: integer `1`, expected unit at line 1 column 81"},
      {saved_from_text, saved(vm + "{}}}}"), "expected value at line 1 column 70"},
      {saved_from_text, saved(vm + R"({"stopped": null, "running": null}}}})"),
       "expected value at line 1 column 84"},
      {saved_from_text, saved(vm + R"({1: null}}}})"), "key must be a string at line 1 column 70"},
      {saved_from_text, saved(R"({"vms": []})"),
       "invalid type: sequence, expected a map at line 1 column 21"},
      {saved_from_text, saved("[{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]"),
       "trailing characters at line 1 column 63"},
      {saved_from_text, saved("[{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]"), "ok"},
      {saved_from_text, saved(R"({"secrets": {"s": {"policy": )" + nested_arrays(123) + "}}}"),
       "ok"},
      {saved_from_text, saved(R"({"secrets": {"s": {"policy": )" + nested_arrays(124) + "}}}"),
       "recursion limit exceeded at line 1 column 166"},
      {saved_from_text, saved(R"({"vms": {"\uDE00": {}}})"),
       "lone leading surrogate in hex escape at line 1 column 29"},
      {saved_from_text, saved("{\"v\tms\": {}}"),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 17"},
      {saved_from_text, saved("{\"vms\": {\"a\nb\": {}}}"),
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {saved_from_text, R"({"manifest": {"vms": {)",
       "EOF while parsing an object at line 1 column 22"},
      {saved_from_text, "{\"manifest\": {\"vms\": {\n",
       "EOF while parsing an object at line 2 column 0"},
      // The earlier of two equal names is read in full, though the later replaces it.
      {saved_from_text, saved(R"({"vms": {"web": {"nixconf": "n"}, "web": ["n", "r"]}})"),
       "missing field `role` at line 1 column 45"},
      {saved_from_text, saved(R"({"vms": {}, "vms": {}})"),
       "duplicate field `vms` at line 1 column 30"},
      // Without a colon, a brace right after the key still belongs to the place.
      {saved_from_text, saved(R"({"vm"})"),
       "unknown field `vm`, expected " + sections + " at line 1 column 19"},
      {saved_from_text, saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "disk": null}}})"),
       "ok"},
      {saved_from_text, saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "disk": nul}}})"),
       "expected ident at line 1 column 71"},
      {saved_from_text, "", "EOF while parsing a value at line 1 column 0"},
      {saved_from_text, saved("{}") + "\n \t\r\n", "ok"},
      {saved_from_text, saved("{}") + " {}", "trailing characters at line 1 column 41"},
      {saved_from_text, R"({"plan": {"steps": []}, "manifest": {}})", "ok"},
      {saved_from_text, R"({"manifest": {}, "zz": [1, {"a": [true]}], "plan": {"steps": []}})",
       "ok"},
      {saved_from_text, R"({"plan": {"steps": []}})",
       "missing field `manifest` at line 1 column 23"},
      {saved_from_text, R"([{}, {"steps": []}])", "ok"},
      {saved_from_text, "[{}]",
       "invalid length 1, expected struct Saved with 2 elements at line 1 column 4"},
      {saved_from_text, R"([{}, {"steps": []}, 1])", "trailing characters at line 1 column 21"},
      {saved_from_text, "7", "invalid type: integer `7`, expected struct Saved at line 1 column 1"},
      {saved_from_text, R"({"manifest": {}, "plan": {"steps": [], "x": 1,}})",
       "trailing comma at line 1 column 47"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.outcome(c.input), c.expected) << c.input;
}

TEST(RecordFromText, FieldKeysMayBeEscaped) {
  TextReader reader(R"({"v\u006ds": {"a": {"nixconf": "n", "r\u006fle": "\ud83d\ude00"}}})");
  auto manifest = manifest_record().read(reader);
  ASSERT_TRUE(manifest) << manifest.error().text();
  // The two escapes in the value are a surrogate pair and must join into the single code point
  // U+1F600.
  EXPECT_EQ(manifest->vms.at("a").role, "\U0001F600");
}

// An undeclared member of the plan is skipped, however deeply it nests. A million levels are far
// beyond what the recursion limit allows for values that are read, and a skip that recursed once
// per level would risk running out of stack.
TEST(RecordFromText, SkippedMembersTakeNoAllowanceAndNoStack) {
  constexpr std::size_t depth = 1'000'000;
  std::string text = R"({"steps": [], "deep": )";
  text += nested_arrays(depth);
  // A declared field placed behind the deep value shows that the skip ends exactly where that
  // value does. The repeated "b" also shows that the set takes duplicates.
  text += R"(, "missing_sources": ["b", "a", "b"]})";
  TextReader reader(text);
  auto plan = plan_record().read(reader);
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_EQ(plan->missing_sources, (std::set<std::string>{"a", "b"}));
}

// Skipping drops a value but still checks its syntax, so a malformed unknown member fails the
// whole read with the place of the mistake.
TEST(RecordFromText, SkippedMembersMustBeWellFormed) {
  // Pairs of input and expected text are enough, as the rows share one record. The skipped value
  // starts at column 20, so in [1,] the closing bracket that reveals the trailing comma is at
  // column 23.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"steps": [], "x": [1,]})", "trailing comma at line 1 column 23"},
      {R"({"steps": [], "x": {"a" 1}})", "expected `:` at line 1 column 25"},
      {R"({"steps": [], "x": [1 2]})", "expected `,` or `]` at line 1 column 23"},
      {R"({"steps": [], "x": {"a": 1,}})", "trailing comma at line 1 column 28"},
      {R"({"steps": [], "x": {1: 2}})", "key must be a string at line 1 column 21"},
      {R"({"steps": [], "x": "\q"})", "invalid escape at line 1 column 22"},
      {R"({"steps": [], "x": [)", "EOF while parsing a list at line 1 column 20"},
      {R"({"steps": [], "x": 1e})", "invalid number at line 1 column 22"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(text_outcome(plan_record(), input), expected) << input;
  }
}

}  // namespace
}  // namespace json
