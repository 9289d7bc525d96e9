#include "manifest/manifest_from_json_text.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tarnhold {
namespace {

// The tail of the unknown-key message for the manifest itself. It names the sections in
// declaration order, so a section added to Manifest or moved there changes this text too.
constexpr const char* section_names =
    "one of `policies`, `guardrails`, `roles`, `nixconfs`, `vms`, `domains`, `secrets`, "
    "`functions`, `disks`, `buckets`, `queues`, `tables`";

// A saved plan file of one line holding the manifest M: columns count from its first byte,
// so M itself starts at column 14.
std::string saved(std::string_view m) {
  // The `plan` member after the manifest makes a reader that stops too early or too late fail in
  // the members that follow, even when the manifest itself was read well.
  return "{\"manifest\": " + std::string(m) + ", \"plan\": {\"steps\": []}}";
}

// Reads the manifest where the saved plan's reader meets it: mid-document, with the
// members after it and the end of the document left to the caller.
std::expected<Manifest, json::Error> read_saved(std::string_view text) {
  json::TextReader reader(text);
  std::optional<Manifest> manifest;
  // An error before the first value is returned here, ahead of any attempt to read an object.
  if (auto start = reader.peek_value(); !start) return std::unexpected(start.error());
  auto read = reader.read_object([&](json::Members& members) -> std::expected<void, json::Error> {
    while (true) {
      // Three outcomes: an error, an empty optional once the object has ended, or a key. The
      // second ends the loop with success.
      auto key = members.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) return {};
      // The key is compared before the reader moves past the colon, so nothing later depends on
      // the key's text still being there.
      const bool is_manifest = **key == "manifest";
      if (auto colon = members.colon(); !colon) return colon;
      // Other members, such as `plan`, are passed over whole, which leaves the reader at the next
      // comma or closing brace for next_key.
      if (!is_manifest) {
        if (auto skipped = reader.skip_value(); !skipped) return skipped;
        continue;
      }
      // The colon is already consumed, so the reader stands before the manifest value, as
      // manifest_from_json_text requires. A second `manifest` member would replace the first.
      auto read_manifest = manifest_from_json_text(reader);
      if (!read_manifest) return std::unexpected(read_manifest.error());
      manifest = std::move(*read_manifest);
    }
  });
  if (!read) return std::unexpected(read.error());
  // Reached only after the outer object was read to its end; it makes anything left over after
  // that object an error instead of passing unnoticed.
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  // A document without the member is no reading error, so the empty optional is turned into one
  // here and never dereferenced.
  if (!manifest) return std::unexpected(json::Error("no manifest in the test document"));
  return std::move(*manifest);
}

// Gives `levels` opening brackets and as many closing ones, the innermost array being empty: 2
// gives `[[]]`.
std::string nested_arrays(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Holds std::string on both sides because saved() and the concatenated messages are built at run
// time.
struct FailureCase {
  std::string text;
  std::string error;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the JSON text for a
// parameter instead of the bytes of the struct.
void PrintTo(const FailureCase& failure, std::ostream* out) {
  *out << failure.text;
}

class ManifestFromJsonTextFailure : public testing::TestWithParam<FailureCase> {};

// The fatal assertion comes first because calling error() on an expected that holds a value is
// undefined. text() is compared, not message(), since it is the form that includes the line and
// column.
TEST_P(ManifestFromJsonTextFailure, GivesThePositionedError) {
  auto manifest = read_saved(GetParam().text);
  ASSERT_FALSE(manifest.has_value()) << GetParam().text;
  EXPECT_EQ(manifest.error().text(), GetParam().error) << GetParam().text;
}

// Columns tell how far the reader had got: the closing quote of a refused key, the last byte of a
// refused string or number, the closing bracket of a record lacking a field. In `{"vms": {},
// "vms": {}}` the brace is column 14, the first member with its comma and space fills 15 to 25,
// and the second key ends at 30. A refused array is reported before it is opened, hence 21 for
// `{"vms": []}`, whose bracket is column 22. Surplus array elements are reported at their first
// byte.
INSTANTIATE_TEST_SUITE_P(
    RecordRules, ManifestFromJsonTextFailure,
    testing::Values(
        FailureCase{
            saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "vcpus": 2, "vcpus": 3}}})"),
            "duplicate field `vcpus` at line 1 column 78"},
        FailureCase{saved(R"({"vms": {}, "vms": {}})"),
                    "duplicate field `vms` at line 1 column 30"},
        FailureCase{saved(R"({"vms": {"web": {"nixconf": "n"}}})"),
                    "missing field `role` at line 1 column 45"},
        FailureCase{saved(R"({"vm": {}})"), std::string("unknown field `vm`, expected ") +
                                                section_names + " at line 1 column 18"},
        // Document order: the bad value comes before the undeclared key.
        FailureCase{saved(R"({"vms": {"web": {"nixconf": 5, "bogus": 1}}})"),
                    "invalid type: integer `5`, expected a string at line 1 column 42"},
        FailureCase{saved(R"({"vms": {"web": {"bogus": 1, "nixconf": 5}}})"),
                    "unknown field `bogus`, expected one of `nixconf`, `role`, `vcpus`, "
                    "`memory_mib`, `disk`, `ports`, `state` at line 1 column 37"},
        // With no colon, a brace right after the key is covered too.
        FailureCase{saved(R"({"vms": {"web": {"bogus" }}})"),
                    "unknown field `bogus`, expected one of `nixconf`, `role`, `vcpus`, "
                    "`memory_mib`, `disk`, `ports`, `state` at line 1 column 39"},
        FailureCase{saved(R"({"vms": {"web": ["n"]}})"),
                    "invalid length 1, expected struct Vm with 7 elements at line 1 column 34"},
        FailureCase{saved(R"({"disks": {"d": []}})"),
                    "invalid length 0, expected struct Disk with 1 element at line 1 column 31"},
        FailureCase{saved(R"({"disks": {"d": [10, 20]}})"),
                    "trailing characters at line 1 column 35"},
        FailureCase{saved(R"({"disks": {"d": [10, ]}})"), "trailing comma at line 1 column 35"},
        FailureCase{saved(R"({"vms": []})"),
                    "invalid type: sequence, expected a map at line 1 column 21"},
        FailureCase{saved(R"(null)"),
                    "invalid type: null, expected struct Manifest at line 1 column 17"},
        FailureCase{saved(R"({"vms": {"web": "x"}})"),
                    "invalid type: string \"x\", expected struct Vm at line 1 column 32"},
        FailureCase{saved("[{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]"),
                    "trailing characters at line 1 column 63"},
        FailureCase{saved("[{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, ]"),
                    "trailing comma at line 1 column 63"},
        // The earlier of two records under one name is still read in full.
        FailureCase{
            saved(R"({"vms": {"web": {"nixconf": "n"}, "web": {"nixconf": "n", "role": "r"}}})"),
            "missing field `role` at line 1 column 45"}));

// "Invalid type" means the number is no integer to the reader, "invalid value" that it is one but
// does not fit the field. A fraction or exponent makes it floating point even when whole, as with
// 1e3, and so do `-0` and 2^64, one past the largest u64. The array rows reach fields by position:
// in `["n", "r", 1, 1, null, [80, 65536]]` the sixth element is `ports`, and its second entry is
// one past the u16 limit.
INSTANTIATE_TEST_SUITE_P(
    Integers, ManifestFromJsonTextFailure,
    testing::Values(
        FailureCase{saved(R"({"disks": {"d": {"size_gib": 1.0}}})"),
                    "invalid type: floating point `1.0`, expected u64 at line 1 column 45"},
        FailureCase{saved(R"({"disks": {"d": {"size_gib": 1e3}}})"),
                    "invalid type: floating point `1000.0`, expected u64 at line 1 column 45"},
        FailureCase{saved(R"({"disks": {"d": {"size_gib": -0}}})"),
                    "invalid type: floating point `-0.0`, expected u64 at line 1 column 44"},
        FailureCase{saved(R"({"disks": {"d": {"size_gib": 18446744073709551616}}})"),
                    "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 "
                    "column 62"},
        FailureCase{saved(R"({"disks": {"d": {"size_gib": -1}}})"),
                    "invalid value: integer `-1`, expected u64 at line 1 column 44"},
        FailureCase{saved(R"({"disks": {"d": {"size_gib": 01}}})"),
                    "invalid number at line 1 column 44"},
        FailureCase{saved(R"({"domains": {"www": {"vm": "web", "port": 70000}}})"),
                    "invalid value: integer `70000`, expected u16 at line 1 column 60"},
        FailureCase{saved(R"({"vms": {"w": ["n", "r", 4294967296]}})"),
                    "invalid value: integer `4294967296`, expected u32 at line 1 column 48"},
        FailureCase{saved(R"({"vms": {"w": ["n", "r", 1, 1, null, [80, 65536]]}})"),
                    "invalid value: integer `65536`, expected u16 at line 1 column 60"},
        FailureCase{saved(R"({"vms": {"w": ["n", "r", 1, 1, null, 80]}})"),
                    "invalid type: integer `80`, expected a sequence at line 1 column 52"},
        FailureCase{saved(R"({"vms": {"w": ["n", "r", true]}})"),
                    "invalid type: boolean `true`, expected u32 at line 1 column 42"}));

// A variant is written as its name or as an object with that name as key and null as value.
// Anything else in its place is "expected value", and so is the `}` of an empty object, where a
// variant name should stand: column 70, one past the `{` at 69. Names are matched by case, so `s`
// is not `S`.
INSTANTIATE_TEST_SUITE_P(
    Enumerations, ManifestFromJsonTextFailure,
    testing::Values(
        FailureCase{saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "state": 1}}})"),
                    "expected value at line 1 column 69"},
        FailureCase{
            saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "state": "paused"}}})"),
            "unknown variant `paused`, expected `running` or `stopped` at line 1 column 76"},
        FailureCase{
            saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "state": {"stopped": 1}}}})"),
            "invalid type: integer `1`, expected unit at line 1 column 81"},
        FailureCase{saved(R"({"vms": {"web": {"nixconf": "n", "role": "r", "state": {}}}})"),
                    "expected value at line 1 column 70"},
        FailureCase{saved(R"({"tables": {"t": {"partition_key": {"name": "id", "type": "s"}}}})"),
                    "unknown variant `s`, expected one of `S`, `N`, `B` at line 1 column 74"}));

// The policy's brackets start at column 43, so the 126th is at 168; three levels are open before
// them (manifest, section, record), which makes it the 129th. A newline moves the position to the
// next line at column 0, as the rows ending or breaking off at one show. Form feed is not JSON
// whitespace, and comments are not part of the grammar, so both are refused where they stand.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ManifestFromJsonTextFailure,
    testing::Values(
        // The manifest's own 128 levels, as when loaded from YAML, whatever
        // is open around it: the 126th bracket of the policy is refused.
        FailureCase{saved(R"({"secrets": {"s": {"policy": )" + nested_arrays(126) + "}}}"),
                    "recursion limit exceeded at line 1 column 168"},
        FailureCase{saved(R"({"vms": {"\uDE00": {}}})"),
                    "lone leading surrogate in hex escape at line 1 column 29"},
        FailureCase{R"({"manifest": {"vms": {)", "EOF while parsing an object at line 1 column 22"},
        FailureCase{"{\"manifest\": {\"vms\": {\n",
                    "EOF while parsing an object at line 2 column 0"},
        FailureCase{saved("{\"v\tms\": {}}"),
                    "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                    "column 17"},
        FailureCase{saved("{\"vms\": {\"a\nb\": {}}}"),
                    "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
                    "column 0"},
        FailureCase{saved("{\"vms\":\f{}}"), "expected value at line 1 column 21"},
        FailureCase{saved("{/* c */ \"vms\": {}}"), "key must be a string at line 1 column 15"}));

// `name` becomes the suffix of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct SuccessCase {
  const char* name;
  std::string text;
  Manifest expected;
};

// Builds the expected manifest for the single-VM rows. emplace constructs the std::string key from
// the view, a conversion that is explicit in C++.
Manifest one(std::string_view name, Vm vm) {
  Manifest manifest;
  manifest.vms.emplace(name, std::move(vm));
  return manifest;
}

// Rows whose expected manifest takes one expression stand in the initialiser; the others are built
// in a scope of their own and appended. Trailing array elements may be left off when their fields
// have defaults, so `["n", "r"]` is a whole Vm and `[]` a whole Manifest. Resource names, unlike
// record keys, may repeat: the later record replaces the earlier one entirely.
std::vector<SuccessCase> success_cases() {
  std::vector<SuccessCase> cases = {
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
         // The manifest in this row is an array, so its second element fills the second section,
         // `guardrails`.
         Manifest m;
         m.guardrails.emplace("r",
                              Guardrail{.description = "x", .document = json::Value::Array{1}});
         return m;
       }()},
  };
  {
    // 2^64 - 1, the largest size a u64 holds, must arrive exactly; passing through a double would
    // round it to 2^64.
    Manifest m;
    m.disks.emplace("d", Disk{18446744073709551615u});
    cases.push_back({"LargestU64", saved(R"({"disks": {"d": {"size_gib": 18446744073709551615}}})"),
                     std::move(m)});
  }
  {
    // Inside a policy document a repeated key is accepted and the last value wins, so `{"a": 1,
    // "a": 2}` becomes `{"a": 2}`. Null for an optional policy leaves it absent, whether given by
    // key or, as in `[null]`, by position.
    Manifest m;
    m.secrets.emplace("s", Secret{.policy = json::Value(json::Value::Object{{"a", 2}})});
    m.buckets.emplace("b", Bucket{});
    m.nixconfs.emplace("c", NixConf{.source = "s", .attr = "a"});
    cases.push_back(
        {"PolicyKeysRepeatAndNullIsAbsent",
         saved(R"({"secrets": {"s": {"policy": {"a": 1, "a": 2}}}, "buckets": {"b": [null]},
                              "nixconfs": {"c": {"source": "s", "attr": "a", "policy": null}}})"),
         std::move(m)});
  }
  {
    // Starts with one empty array and wraps it 124 times, giving 125 levels. With the manifest,
    // the section and the record around them that is exactly 128, the deepest nesting accepted.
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

void PrintTo(const SuccessCase& success, std::ostream* out) {
  *out << success.text;
}

class ManifestFromJsonTextSuccess : public testing::TestWithParam<SuccessCase> {};

// The assertion must stop the test on failure, since the next line dereferences the result. The
// comparison goes through the defaulted operator== of every record, policy documents included.
TEST_P(ManifestFromJsonTextSuccess, ReadsTheManifest) {
  auto manifest = read_saved(GetParam().text);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
  EXPECT_EQ(*manifest, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestFromJsonTextSuccess, testing::ValuesIn(success_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnhold
