/*
 * Checks how a manifest is read from JSON text inside a larger document and from a parsed Value,
 * covering the accepted forms and the exact errors. Text cases go through read_saved, which hands
 * its reader to manifest_from_json_text in mid-document and takes it back for the rest. Value
 * cases go through parsed and then manifest_from_value, so their errors have a message but no
 * position. The tables compare exact wording or whole Manifest objects, so a change to a field's
 * name, order or default shows up here.
 */
#include "manifest/manifest_json_read.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "common/expected.hpp"
#include "json/text_reader.hpp"

namespace tarnhold {
namespace {

// The twelve sections in the order the unknown-field message lists them, shared by the text and
// the Value failure cases. Adding, renaming or moving a section changes this text. It also changes
// the array form, where twelve elements are accepted below and a thirteenth is refused.
constexpr const char* section_names =
    "one of `policies`, `guardrails`, `roles`, `nixconfs`, `vms`, `domains`, `secrets`, "
    "`functions`, `disks`, `buckets`, `queues`, `tables`";

// A saved plan file of one line holding the manifest M: columns count from its first byte,
// so M itself starts at column 14.
std::string saved(std::string_view m) {
  // The `plan` member after the manifest makes the caller go on reading, so a reader left at the
  // wrong byte fails in read_saved. To check an expected column, add 13 to the place within M: in
  // `{"vm": {}}` the key's closing quote is the 5th byte, which gives column 18.
  return "{\"manifest\": " + std::string(m) + ", \"plan\": {\"steps\": []}}";
}

// Reads the manifest where the saved plan's reader meets it: mid-document, with the
// members after it and the end of the document left to the caller.
std::expected<Manifest, json::Error> read_saved(std::string_view text) {
  json::TextReader reader(text);
  std::optional<Manifest> manifest;
  TRY(reader.peek_value());
  auto read = reader.read_object([&](json::Members& members) -> std::expected<void, json::Error> {
    while (true) {
      // The result has two layers: an error, or an optional that is empty once the object's
      // closing brace is reached. That is why the key itself is reached with two dereferences.
      auto key = members.next_key();
      TRY(key);
      if (!*key) return {};
      const bool is_manifest = **key == "manifest";
      // The colon is a step of its own, to be taken after the key and before the value is read or
      // skipped.
      if (auto colon = members.colon(); !colon) return colon;
      if (!is_manifest) {
        // The value has to be consumed even though it is not wanted, or the next next_key would
        // start inside it. In the saved text this passes over `plan`.
        if (auto skipped = reader.skip_value(); !skipped) return skipped;
        continue;
      }
      // The reader stands after the colon with the outer object still open. It must come back
      // right behind the manifest, so that the loop can go on to the comma and the next key.
      auto read_manifest = manifest_from_json_text(reader);
      TRY(read_manifest);
      manifest = std::move(*read_manifest);
    }
  });
  TRY(read);
  // Comes after the check of `read`, so an error inside the manifest is reported first. A line
  // feed after the last brace is accepted, as the whitespace case below shows.
  TRY(reader.finish());
  // Reached when the document was read to its end without meeting a `manifest` member, which
  // points to a mistake in the test's own text.
  if (!manifest) return std::unexpected(json::Error("no manifest in the test document"));
  return std::move(*manifest);
}

// Gives `levels` arrays, each the sole element of the one around it and the innermost empty, so 2
// gives `[[]]`. Zero gives no text at all, which is not a JSON value.
std::string nested_arrays(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

struct TextFailureCase {
  std::string text;
  std::string error;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the struct. A failing case then prints its document instead of the raw bytes of the struct.
void PrintTo(const TextFailureCase& failure, std::ostream* out) {
  *out << failure.text;
}

// Text is judged in document order, so the first fault wins: `"nixconf": 5` ahead of `"bogus"`
// reports the integer, and with the two swapped the unknown key is reported. The Value form can
// answer the same JSON differently, because it takes members in key order.
class ManifestFromJsonTextFailure : public testing::TestWithParam<TextFailureCase> {};

TEST_P(ManifestFromJsonTextFailure, GivesThePositionedError) {
  auto manifest = read_saved(GetParam().text);
  // Has to stop the test here, because calling error() on an expected that holds a value is
  // undefined.
  ASSERT_FALSE(manifest.has_value()) << GetParam().text;
  EXPECT_EQ(manifest.error().text(), GetParam().error) << GetParam().text;
}

// A duplicate or unknown key is reported at its closing quote: the second `vcpus` ends at byte 65
// of M, and 65 + 13 is column 78. A missing field is known only at the record's closing brace,
// here byte 32, hence column 45. A surplus array element is refused on its first byte, so the 20
// in `[10, 20]` gives column 35. An array in place of a section is refused before its bracket is
// taken, which leaves the position on the space before it, column 21.
INSTANTIATE_TEST_SUITE_P(
    RecordRules, ManifestFromJsonTextFailure,
    testing::Values(
        TextFailureCase{
            saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "vcpus": 2, "vcpus": 3}}})"),
            "duplicate field `vcpus` at line 1 column 78"},
        TextFailureCase{saved(R"({"vms": {}, "vms": {}})"),
                        "duplicate field `vms` at line 1 column 30"},
        TextFailureCase{saved(R"({"vms": {"web": {"nixconf": "n"}}})"),
                        "missing field `role` at line 1 column 45"},
        TextFailureCase{saved(R"({"vm": {}})"), std::string("unknown field `vm`, expected ") +
                                                    section_names + " at line 1 column 18"},
        // Document order: the bad value comes before the undeclared key.
        TextFailureCase{saved(R"({"vms": {"web": {"nixconf": 5, "bogus": 1}}})"),
                        "invalid type: integer `5`, expected a string at line 1 column 42"},
        TextFailureCase{saved(R"({"vms": {"web": {"bogus": 1, "nixconf": 5}}})"),
                        "unknown field `bogus`, expected one of `nixconf`, `role`, `vcpus`, "
                        "`memory_mib`, `disk`, `ports`, `state` at line 1 column 37"},
        // With no colon, a brace right after the key is covered too.
        TextFailureCase{saved(R"({"vms": {"web": {"bogus" }}})"),
                        "unknown field `bogus`, expected one of `nixconf`, `role`, `vcpus`, "
                        "`memory_mib`, `disk`, `ports`, `state` at line 1 column 39"},
        TextFailureCase{saved(R"({"vms": {"web": ["n"]}})"),
                        "invalid length 1, expected struct Vm with 7 elements at line 1 column 34"},
        TextFailureCase{
            saved(R"({"disks": {"d": []}})"),
            "invalid length 0, expected struct Disk with 1 element at line 1 column 31"},
        TextFailureCase{saved(R"({"disks": {"d": [10, 20]}})"),
                        "trailing characters at line 1 column 35"},
        TextFailureCase{saved(R"({"disks": {"d": [10, ]}})"), "trailing comma at line 1 column 35"},
        TextFailureCase{saved(R"({"vms": []})"),
                        "invalid type: sequence, expected a map at line 1 column 21"},
        TextFailureCase{saved(R"(null)"),
                        "invalid type: null, expected struct Manifest at line 1 column 17"},
        TextFailureCase{saved(R"({"vms": {"web": "x"}})"),
                        "invalid type: string \"x\", expected struct Vm at line 1 column 32"},
        TextFailureCase{saved("[{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]"),
                        "trailing characters at line 1 column 63"},
        TextFailureCase{saved("[{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, ]"),
                        "trailing comma at line 1 column 63"},
        // The earlier of two records under one name is still read in full.
        TextFailureCase{
            saved(R"({"vms": {"web": {"nixconf": "n"}, "web": {"nixconf": "n", "role": "r"}}})"),
            "missing field `role` at line 1 column 45"}));

// An integer field refuses a number written with a fraction or exponent, even a whole one such as
// 1.0 or 1e3. `-0` counts as floating point, and so does 18446744073709551616, one past the
// largest u64, so both fail by type. A number that still fits an integer but not the field, such
// as 70000 for a u16, fails by value. The column is the number's last byte: 70000 ends at byte 47
// of M, which gives 60. For `01` it is the digit after the zero.
INSTANTIATE_TEST_SUITE_P(
    Integers, ManifestFromJsonTextFailure,
    testing::Values(
        TextFailureCase{saved(R"({"disks": {"d": {"size_gib": 1.0}}})"),
                        "invalid type: floating point `1.0`, expected u64 at line 1 column 45"},
        TextFailureCase{saved(R"({"disks": {"d": {"size_gib": 1e3}}})"),
                        "invalid type: floating point `1000.0`, expected u64 at line 1 column 45"},
        TextFailureCase{saved(R"({"disks": {"d": {"size_gib": -0}}})"),
                        "invalid type: floating point `-0.0`, expected u64 at line 1 column 44"},
        TextFailureCase{
            saved(R"({"disks": {"d": {"size_gib": 18446744073709551616}}})"),
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 "
            "column 62"},
        TextFailureCase{saved(R"({"disks": {"d": {"size_gib": -1}}})"),
                        "invalid value: integer `-1`, expected u64 at line 1 column 44"},
        TextFailureCase{saved(R"({"disks": {"d": {"size_gib": 01}}})"),
                        "invalid number at line 1 column 44"},
        TextFailureCase{saved(R"({"domains": {"www": {"vm": "web", "port": 70000}}})"),
                        "invalid value: integer `70000`, expected u16 at line 1 column 60"},
        TextFailureCase{saved(R"({"vms": {"w": ["n", "r", 4294967296]}})"),
                        "invalid value: integer `4294967296`, expected u32 at line 1 column 48"},
        TextFailureCase{saved(R"({"vms": {"w": ["n", "r", 1, 1, null, [80, 65536]]}})"),
                        "invalid value: integer `65536`, expected u16 at line 1 column 60"},
        TextFailureCase{saved(R"({"vms": {"w": ["n", "r", 1, 1, null, 80]}})"),
                        "invalid type: integer `80`, expected a sequence at line 1 column 52"},
        TextFailureCase{saved(R"({"vms": {"w": ["n", "r", true]}})"),
                        "invalid type: boolean `true`, expected u32 at line 1 column 42"}));

// A variant is written as its name, or as an object with that name as its single key and null as
// its value. In text the number 1 fails on its first byte, column 69, and an empty object fails on
// its closing brace, column 70, both with `expected value`. The Value form words these two
// differently, so the tables cannot share their messages. Names match by exact case: `S` is a key
// type and `s` is not.
INSTANTIATE_TEST_SUITE_P(
    Enumerations, ManifestFromJsonTextFailure,
    testing::Values(
        TextFailureCase{saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "state": 1}}})"),
                        "expected value at line 1 column 69"},
        TextFailureCase{
            saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "state": "paused"}}})"),
            "unknown variant `paused`, expected `running` or `stopped` at line 1 column 76"},
        TextFailureCase{
            saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "state": {"stopped": 1}}}})"),
            "invalid type: integer `1`, expected unit at line 1 column 81"},
        TextFailureCase{saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "state": {}}}})"),
                        "expected value at line 1 column 70"},
        TextFailureCase{
            saved(R"({"tables": {"t": {"partition_key": {"name": "id", "type": "s"}}}})"),
            "unknown variant `s`, expected one of `S`, `N`, `B` at line 1 column 74"}));

INSTANTIATE_TEST_SUITE_P(
    Grammar, ManifestFromJsonTextFailure,
    testing::Values(
        // The manifest's own 128 levels, as when loaded from YAML, whatever
        // is open around it: the 126th bracket of the policy is refused.
        TextFailureCase{saved(R"({"secrets": {"s": {"policy": )" + nested_arrays(126) + "}}}"),
                        "recursion limit exceeded at line 1 column 168"},
        TextFailureCase{saved(R"({"vms": {"\uDE00": {}}})"),
                        "lone leading surrogate in hex escape at line 1 column 29"},
        TextFailureCase{R"({"manifest": {"vms": {)",
                        "EOF while parsing an object at line 1 column 22"},
        TextFailureCase{"{\"manifest\": {\"vms\": {\n",
                        "EOF while parsing an object at line 2 column 0"},
        TextFailureCase{
            saved("{\"v\tms\": {}}"),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
            "column 17"},
        TextFailureCase{
            saved("{\"vms\": {\"a\nb\": {}}}"),
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
            "column 0"},
        TextFailureCase{saved("{\"vms\":\f{}}"), "expected value at line 1 column 21"},
        TextFailureCase{saved("{/* c */ \"vms\": {}}"),
                        "key must be a string at line 1 column 15"}));

struct TextSuccessCase {
  // Becomes the last part of the test's name, so it must be unique within its table and made of
  // letters and digits.
  const char* name;
  std::string text;
  Manifest expected;
};

// The other sections stay empty. Cases set just the Vm fields their JSON gives, so the remaining
// ones are checked against the defaults of Vm itself.
Manifest one(std::string_view name, Vm vm) {
  Manifest manifest;
  manifest.vms.emplace(name, std::move(vm));
  return manifest;
}

std::vector<TextSuccessCase> text_success_cases() {
  std::vector<TextSuccessCase> cases = {
      {"EmptyObject", saved("{}"), {}},
      {"EmptyArray", saved("[]"), {}},
      {"TwelveSections", saved("[{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]"), {}},
      {"VmFromTwoStrings", saved(R"({"vms": {"web": ["n", "r"]}})"),
       one("web", Vm{.nixconf = "n", .role = "r"})},
      {"StateAsString",
       saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "state": "stopped"}}})"),
       one("web", Vm{.nixconf = "n", .role = "r", .state = VmState::Stopped})},
      {"StateAsObject",
       saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "state": {"stopped": null}}}})"),
       one("web", Vm{.nixconf = "n", .role = "r", .state = VmState::Stopped})},
      {"EscapedKeysAndSurrogatePair",
       saved(R"({"v\u006ds": {"\uD83D\uDE00": {"n\u0069xconf": "n", "role": "r"}}})"),
       one("\xf0\x9f\x98\x80", Vm{.nixconf = "n", .role = "r"})},
      {"LaterRecordUnderOneNameStays",
       saved(R"({"vms": {"web": ["a", "b"], "web": {"nixconf": "n", "role": "r", "vcpus": 0}}})"),
       one("web", Vm{.nixconf = "n", .role = "r", .vcpus = 0})},
      {"WhitespaceAroundEveryToken",
       "\t{ \"manifest\"\r\n:\n[ { } ,\t{ \"r\" : { \"description\" : \"x\" ,\"document\" : [ 1 ] "
       "} } ] }\n",
       [] {
         // The manifest is in array form here, so sections go by place: the empty first object is
         // `policies` and the second is `guardrails`.
         Manifest m;
         m.guardrails.emplace("r",
                              Guardrail{.description = "x", .document = json::Value::Array{1}});
         return m;
       }()},
  };
  {
    Manifest m;
    // The largest u64 has to arrive digit for digit. Passing through a double on the way would
    // round it up to 18446744073709551616.
    m.disks.emplace("d", Disk{18446744073709551615u});
    cases.push_back({"LargestU64", saved(R"({"disks": {"d": {"size_gib": 18446744073709551615}}})"),
                     std::move(m)});
  }
  {
    Manifest m;
    // Free-form JSON keeps the last of two equal keys, so `{"a": 1, "a": 2}` becomes a single `a`
    // of 2, where a record would refuse the repeat.
    m.secrets.emplace("s", Secret{.policy = json::Value(json::Value::Object{{"a", 2}})});
    // A null in an optional field reads as absent, by place as well as by key, so `[null]` equals
    // a default Bucket.
    m.buckets.emplace("b", Bucket{});
    m.nixconfs.emplace("c", NixConf{.source = "s", .attr = "a"});
    cases.push_back(
        {"PolicyKeysRepeatAndNullIsAbsent",
         saved(R"({"secrets": {"s": {"policy": {"a": 1, "a": 2}}}, "buckets": {"b": [null]},
                              "nixconfs": {"c": {"source": "s", "attr": "a", "policy": null}}})"),
         std::move(m)});
  }
  {
    // Starts from one empty array and wraps it 124 times, which makes 125 levels. With the three
    // levels around the policy that is exactly the 128 allowed, one less than the refused case in
    // the Grammar table.
    json::Value deepest = json::Value::Array{};
    for (int i = 1; i < 125; ++i) deepest = json::Value::Array{std::move(deepest)};
    Manifest m;
    m.secrets.emplace("s", Secret{.policy = std::move(deepest)});
    cases.push_back({"PolicyNested125Levels",
                     saved(R"({"secrets": {"s": {"policy": )" + nested_arrays(125) + "}}}"),
                     std::move(m)});
  }
  return cases;
}

void PrintTo(const TextSuccessCase& success, std::ostream* out) {
  *out << success.text;
}

class ManifestFromJsonTextSuccess : public testing::TestWithParam<TextSuccessCase> {};

TEST_P(ManifestFromJsonTextSuccess, ReadsTheManifest) {
  auto manifest = read_saved(GetParam().text);
  // Stops before the dereference below, which needs a value, and shows the reader's error as the
  // reason.
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
  EXPECT_EQ(*manifest, GetParam().expected);
}

// Naming tests by case instead of by index keeps the existing names stable when a case is inserted
// in the middle of the table.
INSTANTIATE_TEST_SUITE_P(Cases, ManifestFromJsonTextSuccess,
                         testing::ValuesIn(text_success_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The seven Vm fields in declaration order. The text starts with `one of` because that wording
// belongs to three names or more: a single name is printed bare, and two are joined by `or`.
constexpr const char* vm_names =
    "one of `nixconf`, `role`, `vcpus`, `memory_mib`, `disk`, `ports`, `state`";

json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  // An ASSERT does not compile in a function that returns a value. A bad input therefore marks the
  // test as failed here and goes on with a default Value, so read this failure before those that
  // follow it.
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

struct ValueFailureCase {
  const char* input;
  // Compared with message() rather than text(), so it has no line or column.
  std::string message;
};

void PrintTo(const ValueFailureCase& failure, std::ostream* out) {
  *out << failure.input;
}

// The wording can differ from the text form because a Value's size is known in advance: a surplus
// element is `trailing characters` in text, but here an `invalid length` with the full count, such
// as 13 for the manifest.
class ManifestFromValueFailure : public testing::TestWithParam<ValueFailureCase> {};

TEST_P(ManifestFromValueFailure, GivesTheMessageWithoutPosition) {
  auto manifest = manifest_from_value(parsed(GetParam().input));
  ASSERT_FALSE(manifest.has_value()) << GetParam().input;
  EXPECT_EQ(manifest.error().message(), GetParam().message);
  // Checked separately, because the comparison above covers the message alone.
  EXPECT_FALSE(manifest.error().position().has_value());
}

// A section cannot be null, neither by key as in `{"vms": null}` nor by place as in `[{}, null]`;
// leaving it out or giving an empty object is how it stays empty. A null VM is likewise a mismatch
// with struct Vm, not an entry to pass over. Section names match by exact case, so `Vms` is
// unknown.
INSTANTIATE_TEST_SUITE_P(
    Manifest, ManifestFromValueFailure,
    testing::Values(
        ValueFailureCase{"null", "invalid type: null, expected struct Manifest"},
        ValueFailureCase{"\"m\"", "invalid type: string \"m\", expected struct Manifest"},
        ValueFailureCase{"[{},{},{},{},{},{},{},{},{},{},{},{},{}]",
                         "invalid length 13, expected fewer elements in array"},
        ValueFailureCase{"[{}, null]", "invalid type: null, expected a map"},
        ValueFailureCase{R"({"vms": null})", "invalid type: null, expected a map"},
        ValueFailureCase{R"({"vms": []})", "invalid type: sequence, expected a map"},
        ValueFailureCase{R"({"vm": {}})",
                         std::string("unknown field `vm`, expected ") + section_names},
        ValueFailureCase{R"({"Vms": {}})",
                         std::string("unknown field `Vms`, expected ") + section_names},
        ValueFailureCase{R"({"vms": {"web": "x"}})",
                         "invalid type: string \"x\", expected struct Vm"},
        ValueFailureCase{R"({"vms": {"web": true}})",
                         "invalid type: boolean `true`, expected struct Vm"},
        ValueFailureCase{R"({"vms": {"web": null}})", "invalid type: null, expected struct Vm"}));

// Missing fields are named one at a time in declaration order. An empty function first lacks
// `role`; with that given it lacks `handler`, and `nixconf` between them is passed over because it
// may be absent. Absent and null are different faults for a required field: `"handler": null` is a
// value of the wrong type, not a missing field. In an optional field null is accepted, so the
// table with `"sort_key": null` fails for its `partition_key` instead.
INSTANTIATE_TEST_SUITE_P(
    RecordShapes, ManifestFromValueFailure,
    testing::Values(
        ValueFailureCase{R"({"buckets": {"b": {"x": 1}}})", "unknown field `x`, expected `policy`"},
        ValueFailureCase{R"({"domains": {"d": {"x": 1}}})",
                         "unknown field `x`, expected `vm` or `port`"},
        ValueFailureCase{R"({"disks": {"d": {"x": 1}}})", "unknown field `x`, expected `size_gib`"},
        ValueFailureCase{R"({"vms": {"w": {"nixconf": "n", "Role": "r"}}})",
                         std::string("unknown field `Role`, expected ") + vm_names},
        ValueFailureCase{R"({"vms": {"w": {"zz": 1}}})",
                         std::string("unknown field `zz`, expected ") + vm_names},
        ValueFailureCase{R"({"vms": {"w": {}}})", "missing field `nixconf`"},
        ValueFailureCase{R"({"vms": {"w": {"nixconf": "n"}}})", "missing field `role`"},
        ValueFailureCase{R"({"functions": {"f": {}}})", "missing field `role`"},
        ValueFailureCase{R"({"functions": {"f": {"role": "r"}}})", "missing field `handler`"},
        ValueFailureCase{R"({"functions": {"f": {"role": "r", "handler": null}}})",
                         "invalid type: null, expected struct SourceRef"},
        ValueFailureCase{R"({"functions": {"f": {"role": "r", "handler": {"source": "s"}}}})",
                         "missing field `attr`"},
        ValueFailureCase{R"({"policies": {"p": {}}})", "missing field `document`"},
        ValueFailureCase{R"({"guardrails": {"g": {"description": null, "document": 1}}})",
                         "invalid type: null, expected a string"},
        ValueFailureCase{R"({"queues": {"q": {"redrive": {"dead_letter_queue": "d"}}}})",
                         "missing field `max_receive_count`"},
        ValueFailureCase{R"({"tables": {"t": {"sort_key": null}}})",
                         "missing field `partition_key`"},
        ValueFailureCase{R"({"tables": {"t": {"partition_key": {"name": "id"}}}})",
                         "missing field `type`"},
        // Members are taken in key order, so "bogus" comes before "nixconf".
        ValueFailureCase{R"({"vms": {"w": {"nixconf": 5, "bogus": 1}}})",
                         std::string("unknown field `bogus`, expected ") + vm_names},
        ValueFailureCase{R"({"vms": {"w": {"role": 5}}})",
                         "invalid type: integer `5`, expected a string"}));

// When an array is too short, the number is the place of the first required field left without an
// element, counted from 0, and not the array's size. `["r"]` has one element, but nixconf at place
// 1 may be absent while handler at place 2 may not, so the message says 2. In the same way an
// empty policy says 1. When an array is too long, the number is its real size.
INSTANTIATE_TEST_SUITE_P(
    ArrayForms, ManifestFromValueFailure,
    testing::Values(ValueFailureCase{R"({"vms": {"w": ["n"]}})",
                                     "invalid length 1, expected struct Vm with 7 elements"},
                    ValueFailureCase{R"({"vms": {"w": []}})",
                                     "invalid length 0, expected struct Vm with 7 elements"},
                    ValueFailureCase{R"({"policies": {"p": []}})",
                                     "invalid length 1, expected struct Policy with 2 elements"},
                    ValueFailureCase{R"({"disks": {"d": []}})",
                                     "invalid length 0, expected struct Disk with 1 element"},
                    ValueFailureCase{R"({"disks": {"d": [1, 2]}})",
                                     "invalid length 2, expected fewer elements in array"},
                    ValueFailureCase{R"({"functions": {"f": ["r"]}})",
                                     "invalid length 2, expected struct Function with 9 elements"},
                    ValueFailureCase{R"({"functions": {"f": ["r", null, ["s"]]}})",
                                     "invalid length 1, expected struct SourceRef with 2 elements"},
                    // A failing element is reported before the surplus.
                    ValueFailureCase{R"({"disks": {"d": ["x", 2]}})",
                                     "invalid type: string \"x\", expected u64"},
                    ValueFailureCase{R"({"buckets": {"b": [null, null]}})",
                                     "invalid length 2, expected fewer elements in array"},
                    ValueFailureCase{R"({"vms": {"w": ["n", null]}})",
                                     "invalid type: null, expected a string"}));

// The limit comes from the field's type, so 65536 and 4294967296 are the first values that a u16
// and a u32 refuse. The smallest signed 64-bit number is still an integer and fails by value,
// while 1e16 is floating point and fails by type. Strings are not converted, so "2" is refused. An
// integer with a default may be left out but not set to null, which sets `vcpus` apart from the
// optional `disk`.
INSTANTIATE_TEST_SUITE_P(
    Integers, ManifestFromValueFailure,
    testing::Values(
        ValueFailureCase{R"({"vms": {"w": ["n", "r", -1]}})",
                         "invalid value: integer `-1`, expected u32"},
        ValueFailureCase{R"({"vms": {"w": ["n", "r", 4294967296]}})",
                         "invalid value: integer `4294967296`, expected u32"},
        ValueFailureCase{R"({"vms": {"w": ["n", "r", 2.0]}})",
                         "invalid type: floating point `2.0`, expected u32"},
        ValueFailureCase{R"({"vms": {"w": ["n", "r", "2"]}})",
                         "invalid type: string \"2\", expected u32"},
        ValueFailureCase{R"({"vms": {"w": ["n", "r", null]}})", "invalid type: null, expected u32"},
        ValueFailureCase{R"({"vms": {"w": ["n", "r", 1, true]}})",
                         "invalid type: boolean `true`, expected u32"},
        ValueFailureCase{R"({"domains": {"d": {"vm": "w", "port": 65536}}})",
                         "invalid value: integer `65536`, expected u16"},
        ValueFailureCase{R"({"domains": {"d": {"vm": "w", "port": -9223372036854775808}}})",
                         "invalid value: integer `-9223372036854775808`, expected u16"},
        ValueFailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "ports": [80, 70000]}}})",
                         "invalid value: integer `70000`, expected u16"},
        ValueFailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "ports": 80}}})",
                         "invalid type: integer `80`, expected a sequence"},
        ValueFailureCase{R"({"roles": {"r": {"policies": "p"}}})",
                         "invalid type: string \"p\", expected a sequence"},
        ValueFailureCase{R"({"roles": {"r": {"policies": ["a", 1]}}})",
                         "invalid type: integer `1`, expected a string"},
        ValueFailureCase{R"({"disks": {"d": [18446744073709551616]}})",
                         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        ValueFailureCase{R"({"disks": {"d": [1e16]}})",
                         "invalid type: floating point `1e16`, expected u64"},
        ValueFailureCase{R"({"disks": {"d": [-0]}})",
                         "invalid type: floating point `-0.0`, expected u64"},
        ValueFailureCase{
            R"({"functions": {"f": {"role": "r", "handler": ["s", "a"], "idle_timeout_s": {}}}})",
            "invalid type: map, expected u64"},
        ValueFailureCase{R"({"queues": {"q": {"delay_s": []}}})",
                         "invalid type: sequence, expected u32"}));

// The map form needs exactly one key, so no key and two keys give the same message. With one key
// the name is judged before its content: `{"paused": 1}` is an unknown variant, while `{"stopped":
// 1}` gets as far as the 1 and fails because null is expected there. `state` has a default, but
// null does not select it.
INSTANTIATE_TEST_SUITE_P(
    Enumerations, ManifestFromValueFailure,
    testing::Values(
        ValueFailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": "Stopped"}}})",
                         "unknown variant `Stopped`, expected `running` or `stopped`"},
        ValueFailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": {}}}})",
                         "invalid value: map, expected map with a single key"},
        ValueFailureCase{
            R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": {"running": null, "stopped": null}}}})",
            "invalid value: map, expected map with a single key"},
        ValueFailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": {"paused": 1}}}})",
                         "unknown variant `paused`, expected `running` or `stopped`"},
        ValueFailureCase{
            R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": {"stopped": 1}}}})",
            "invalid type: integer `1`, expected unit"},
        ValueFailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": 1}}})",
                         "invalid type: integer `1`, expected string or map"},
        ValueFailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": null}}})",
                         "invalid type: null, expected string or map"},
        ValueFailureCase{R"({"tables": {"t": {"partition_key": {"name": "id", "type": "s"}}}})",
                         "unknown variant `s`, expected one of `S`, `N`, `B`"},
        ValueFailureCase{R"({"tables": {"t": {"partition_key": ["id", ["S"]]}}})",
                         "invalid type: sequence, expected string or map"}));

struct ValueSuccessCase {
  const char* name;
  // The bare manifest, without the document that saved puts around it, since no columns are
  // checked here.
  const char* input;
  Manifest expected;
};

// The name is fixed to `w`, so the JSON of a case that uses this must put its VM under that key.
Manifest one_vm(Vm vm) {
  Manifest manifest;
  manifest.vms.emplace("w", std::move(vm));
  return manifest;
}

std::vector<ValueSuccessCase> value_success_cases() {
  // The ports 443, 80, 443 come out as the set of 80 and 443, so neither order nor repeats
  // survive. Zero for vcpus and the largest u32 for memory_mib are accepted, since the reader
  // checks the type's range and not whether a size is sensible. VmExplicitDefaults writes out one
  // vcpu, `running` and no ports, and must equal a Vm that leaves them unset, which pins those
  // three defaults.
  std::vector<ValueSuccessCase> cases = {
      {"EmptyObject", "{}", {}},
      {"EmptyArray", "[]", {}},
      {"TwelveEmptySections", "[{},{},{},{},{},{},{},{},{},{},{},{}]", {}},
      {"VmArrayOfTwo", R"({"vms": {"w": ["n", "r"]}})", one_vm(Vm{.nixconf = "n", .role = "r"})},
      {"VmEveryFieldByArray",
       R"({"vms": {"w": ["n", "r", 0, 4294967295, "d", [443, 80, 443], "stopped"]}})",
       one_vm(Vm{.nixconf = "n",
                 .role = "r",
                 .vcpus = 0,
                 .memory_mib = 4294967295u,
                 .disk = "d",
                 .ports = {80, 443},
                 .state = VmState::Stopped})},
      {"VmNullsAndUnitVariantObject",
       R"({"vms": {"w": {"nixconf": "n", "role": "r", "disk": null, "state": {"stopped": null}}}})",
       one_vm(Vm{.nixconf = "n", .role = "r", .state = VmState::Stopped})},
      {"VmExplicitDefaults",
       R"({"vms": {"w": {"nixconf": "n", "role": "r", "vcpus": 1, "state": "running", "ports": []}}})",
       one_vm(Vm{.nixconf = "n", .role = "r"})},
  };
  {
    Manifest m;
    // In the array form the null is needed to hold the place of nixconf, since handler is found
    // only as the third element.
    m.functions.emplace("f", Function{.role = "r", .handler = {"s", "a"}});
    cases.push_back({"FunctionArrayWithNullNixconf",
                     R"({"functions": {"f": ["r", null, ["s", "a"]]}})", std::move(m)});
  }
  {
    Manifest m;
    // The integers all differ, so a key tied to the wrong member gives an unequal manifest. The
    // policy is an empty object, which is present and must not be read as absent.
    m.functions.emplace("f", Function{.role = "r",
                                      .nixconf = "n",
                                      .handler = {"s", "a"},
                                      .memory_mib = 1,
                                      .vcpus = 2,
                                      .timeout_s = 3,
                                      .max_instances = 0,
                                      .idle_timeout_s = 18446744073709551615u,
                                      .policy = json::Value::Object{}});
    cases.push_back(
        {"FunctionEveryField",
         R"({"functions": {"f": {"role": "r", "nixconf": "n", "handler": {"source": "s", "attr": "a"},
            "memory_mib": 1, "vcpus": 2, "timeout_s": 3, "max_instances": 0,
            "idle_timeout_s": 18446744073709551615, "policy": {}}}})",
         std::move(m)});
  }
  {
    Manifest m;
    // The empty string is accepted as a name. `document` is required but free-form, so its key
    // must be there while null counts as a real value, unlike in the optional `policy` fields
    // below.
    m.policies.emplace("", Policy{.document = nullptr});
    m.guardrails.emplace(
        "g", Guardrail{.description = "d", .document = json::Value::Array{1.5, -2, "x"}});
    // Read from `["x", "a", "x"]`: the set drops the repeat and the order.
    m.roles.emplace("r", Role{.policies = {"a", "x"}});
    m.nixconfs.emplace("c", NixConf{.source = "s", .attr = "a"});
    m.secrets.emplace("s", Secret{.description = "d"});
    m.buckets.emplace("b", Bucket{});
    // Zero must be stored as given for the size here and the port below, not treated as unset.
    m.disks.emplace("d", Disk{.size_gib = 0});
    m.domains.emplace("www", Domain{.vm = "w", .port = 0});
    cases.push_back({"NullsEmptyNamesZerosAndSets",
                     R"({"policies": {"": {"document": null}},
                         "guardrails": {"g": ["d", [1.5, -2, "x"]]},
                         "roles": {"r": {"policies": ["x", "a", "x"]}},
                         "nixconfs": {"c": {"source": "s", "attr": "a", "policy": null}},
                         "secrets": {"s": ["d", null]},
                         "buckets": {"b": {"policy": null}},
                         "disks": {"d": [0]},
                         "domains": {"www": {"vm": "w", "port": 0}}})",
                     std::move(m)});
  }
  {
    Manifest m;
    // The array form fills these by place, and 0 to 5 all differ, so a field inserted or moved in
    // the declaration puts a number in the wrong member. `redrive` is a record in array form
    // inside another one.
    m.queues.emplace("q", Queue{.visibility_timeout_s = 0,
                                .retention_s = 1,
                                .max_message_bytes = 2,
                                .delay_s = 3,
                                .receive_wait_s = 4,
                                .redrive = Redrive{"dlq", 5},
                                .policy = "p"});
    // Its JSON holds nothing but a null `redrive`, which shows that a queue has no required field.
    m.queues.emplace("defaults", Queue{});
    // Mixes the forms within one record: the table is an array, its partition key an object whose
    // type uses the map form `{"B": null}`, and its sort key an array with a plain name. The null
    // at the end leaves the field after ttl_attribute absent.
    m.tables.emplace("t", Table{.partition_key = {"id", KeyType::B},
                                .sort_key = KeyAttr{"at", KeyType::N},
                                .ttl_attribute = "ttl"});
    cases.push_back(
        {"QueuesAndTables",
         R"({"queues": {"q": [0, 1, 2, 3, 4, ["dlq", 5], "p"], "defaults": {"redrive": null}},
                         "tables": {"t": [{"name": "id", "type": {"B": null}}, ["at", "N"], "ttl", null]}})",
         std::move(m)});
  }
  return cases;
}

void PrintTo(const ValueSuccessCase& success, std::ostream* out) {
  *out << success.input;
}

class ManifestFromValueSuccess : public testing::TestWithParam<ValueSuccessCase> {};

TEST_P(ManifestFromValueSuccess, ReadsTheManifest) {
  // The parsed Value is a temporary handed over to the reader, so nothing is left of it to compare
  // with afterwards.
  auto manifest = manifest_from_value(parsed(GetParam().input));
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
  EXPECT_EQ(*manifest, GetParam().expected);
}

// A name needs to be unique only within this table. EmptyObject appears in the text table too
// without a clash, because the test class is part of the full name.
INSTANTIATE_TEST_SUITE_P(Cases, ManifestFromValueSuccess, testing::ValuesIn(value_success_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnhold
