/*
 * Tests the manifest reader from YAML text up to files on disk. Most refusals are tables of
 * ErrorCase values run through one parameterised test, which compares the whole message: path,
 * cause and position. Small builders place a value at a known line and column so that the expected
 * positions can be worked out. The ReadManifest tests cover accepted forms and their results, and
 * the ReadManifestLimits tests probe the nesting and alias limits on both sides of the boundary.
 * LoadManifestTest writes real files to check that errors carry the path.
 */
#include "project/manifest_yaml_read.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "support/scratch_dir.hpp"

namespace tarnhold {
namespace {

// Success gives the marker "<read>", so a text that is unexpectedly accepted shows up as a plain
// string mismatch, and tests can also expect it.
std::string error_of(std::string_view yaml) {
  std::expected<Manifest, YamlError> read = manifest_from_yaml(yaml);
  return read ? std::string("<read>") : read.error().text;
}

// A failure is recorded with the YAML and its error, then the empty manifest is returned so that
// the caller never dereferences a missing value.
Manifest read_ok(std::string_view yaml) {
  std::expected<Manifest, YamlError> read = manifest_from_yaml(yaml);
  EXPECT_TRUE(read.has_value()) << yaml << "\n=> " << (read ? "" : read.error().text);
  return read ? std::move(*read) : Manifest{};
}

json::Value document_of(std::string_view value) {
  Manifest m = read_ok("policies:\n  p:\n    document: " + std::string(value) + "\n");
  return m.policies.count("p") ? m.policies["p"].document : json::Value("<none>");
}

// A text that must be refused and the complete message expected for it.
struct ErrorCase {
  std::string yaml;
  std::string error;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a case as its YAML.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.yaml;
}

// Shared by all the tables below: each one is instantiated under its own prefix, so a failing test
// name tells which group it belongs to.
class ReadErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReadErrorTest, ReportsPathMessageAndPosition) {
  EXPECT_EQ(error_of(GetParam().yaml), GetParam().error) << GetParam().yaml;
}

// The names stand in the order the message lists them. These strings are built at start-up from
// top to bottom, so they must stay above the tables that join them into expected texts.
const std::string kSections =
    "one of `policies`, `guardrails`, `roles`, `nixconfs`, `vms`, `domains`, `secrets`, "
    "`functions`, `disks`, `buckets`, `queues`, `tables`";
const std::string kUnknownVm = "unknown field `vm`, expected " + kSections;
const std::string kVmKeys =
    "one of `nixconf`, `role`, `vcpus`, `memory_mib`, `disk`, `ports`, `state`";

// A vm "web" whose `vcpus` (at line 5, column 12) is the given value.
std::string vcpus(std::string_view value) {
  // Four spaces and "vcpus: " fill eleven columns, which puts the value at column 12. Changing the
  // lines before it would shift the positions expected in the integer table.
  return "vms:\n  web:\n    nixconf: n\n    role: r\n    vcpus: " + std::string(value) + "\n";
}

const ErrorCase kDocumentErrors[] = {
    {"~", "invalid type: unit value, expected struct Manifest"},
    {"# comment\n~\n", "invalid type: unit value, expected struct Manifest at line 2 column 1"},
    {"[]", "invalid type: sequence, expected struct Manifest"},
    {"''", "invalid type: string \"\", expected struct Manifest"},
    {"{}\n---\n{}\n", "deserializing from YAML containing more than one document is not supported"},
    {"vm: {}\n---\n{}\n", kUnknownVm},
    {"vms: {}\nvms: {}\n", "duplicate field `vms`"},
    {"vms: {}\nbuckets: {}\nvm: 1\n", kUnknownVm + " at line 3 column 1"},
    {"? [a]\n: 1\n", "invalid type: sequence, expected field identifier at line 1 column 3"},
    {"vms: ~\n", "vms: invalid type: unit value, expected a map at line 1 column 6"},
    {"vms: [a]\n", "vms: invalid type: sequence, expected a map at line 1 column 6"},
    {"vms:\n  ? {a: b}\n  : {}\n", "vms: invalid type: map, expected a string at line 2 column 5"},
};
INSTANTIATE_TEST_SUITE_P(Document, ReadErrorTest, ::testing::ValuesIn(kDocumentErrors));

const ErrorCase kRecordErrors[] = {
    {"vms:\n  web:\n", "vms.web: missing field `nixconf` at line 2 column 7"},
    {"vms:\n  web:\n    vcpus: 2\n", "vms.web: missing field `nixconf` at line 3 column 5"},
    {"vms:\n  web:\n    nixconf: n\n", "vms.web: missing field `role` at line 3 column 5"},
    {"functions:\n  f:\n    vcpus: 2\n", "functions.f: missing field `role` at line 3 column 5"},
    {"functions:\n  f:\n    role: r\n    handler: {source: s}\n",
     "functions.f.handler: missing field `attr` at line 4 column 14"},
    {"policies:\n  p:\n    description: d\n",
     "policies.p: missing field `document` at line 3 column 5"},
    {"vms:\n  web: ~\n",
     "vms.web: invalid type: unit value, expected struct Vm at line 2 column 8"},
    {"vms:\n  web: ''\n",
     "vms.web: invalid type: string \"\", expected struct Vm at line 2 column 8"},
    {"vms:\n  web: [1]\n",
     "vms.web: invalid type: sequence, expected struct Vm at line 2 column 8"},
    {"vms:\n  web:\n    size: 1\n",
     "vms.web: unknown field `size`, expected " + kVmKeys + " at line 3 column 5"},
    {"domains:\n  d:\n    host: x\n",
     "domains.d: unknown field `host`, expected `vm` or `port` at line 3 column 5"},
    {"buckets:\n  b:\n    name: x\n",
     "buckets.b: unknown field `name`, expected `policy` at line 3 column 5"},
    {"buckets:\n  b:\n    <<: {}\n",
     "buckets.b: unknown field `<<`, expected `policy` at line 3 column 5"},
    {"buckets:\n  b:\n    Policy: {}\n",
     "buckets.b: unknown field `Policy`, expected `policy` at line 3 column 5"},
    {"disks:\n  d:\n    size_gib: 1\n    size_gib: 2\n",
     "disks.d: duplicate field `size_gib` at line 3 column 5"},
    {"vms:\n  web:\n    nixconf: {}\n",
     "vms.web.nixconf: invalid type: map, expected a string at line 3 column 14"},
    {"roles:\n  r:\n    policies: [a, [b]]\n",
     "roles.r.policies[1]: invalid type: sequence, expected a string at line 3 column 19"},
};
INSTANTIATE_TEST_SUITE_P(Records, ReadErrorTest, ::testing::ValuesIn(kRecordErrors));

// The wording depends on how far a number is out. 4294967296 is one more than a u32 holds but
// still fits 64 bits, so it is an invalid value. 18446744073709551616 is one more than a u64
// holds, so it is an invalid type shown as u128. Negative numbers are an invalid type too. Forms
// that do not count as numbers, such as 010, 1_000 and 0X10, are reported as strings, and so are
// quoted and block scalars without a number tag.
const ErrorCase kIntegerErrors[] = {
    {vcpus("\"2\""), "vms.web.vcpus: invalid type: string \"2\", expected u32 at line 5 column 12"},
    {vcpus("!!int '2'"),
     "vms.web.vcpus: invalid type: integer `2`, expected u32 at line 5 column 12"},
    {vcpus("010"), "vms.web.vcpus: invalid type: string \"010\", expected u32 at line 5 column 12"},
    {vcpus("-1"), "vms.web.vcpus: invalid type: integer `-1`, expected u32 at line 5 column 12"},
    {vcpus("4294967296"),
     "vms.web.vcpus: invalid value: integer `4294967296`, expected u32 at line 5 column 12"},
    {vcpus("18446744073709551616"),
     "vms.web.vcpus: invalid type: integer `18446744073709551616` as u128, expected u32 at line 5 "
     "column 12"},
    {vcpus("-0x8000000000000001"),
     "vms.web.vcpus: invalid type: integer `-9223372036854775809` as i128, expected u32 at line 5 "
     "column 12"},
    {vcpus("1.5"),
     "vms.web.vcpus: invalid type: floating point `1.5`, expected u32 at line 5 column 12"},
    {vcpus("1e3"),
     "vms.web.vcpus: invalid type: floating point `1000.0`, expected u32 at line 5 column 12"},
    {vcpus("1e-7"),
     "vms.web.vcpus: invalid type: floating point `0.0000001`, expected u32 at line 5 column 12"},
    {vcpus(".inf"),
     "vms.web.vcpus: invalid type: floating point `inf`, expected u32 at line 5 column 12"},
    {vcpus("~"), "vms.web.vcpus: invalid type: unit value, expected u32 at line 5 column 12"},
    {vcpus("true"),
     "vms.web.vcpus: invalid type: boolean `true`, expected u32 at line 5 column 12"},
    {vcpus("1_000"),
     "vms.web.vcpus: invalid type: string \"1_000\", expected u32 at line 5 column 12"},
    {vcpus("0X10"),
     "vms.web.vcpus: invalid type: string \"0X10\", expected u32 at line 5 column 12"},
    {vcpus("+-1"), "vms.web.vcpus: invalid type: string \"+-1\", expected u32 at line 5 column 12"},
    {vcpus("{}"), "vms.web.vcpus: invalid type: map, expected u32 at line 5 column 12"},
    {vcpus("[]"), "vms.web.vcpus: invalid type: sequence, expected u32 at line 5 column 12"},
    {vcpus("|\n      2"),
     "vms.web.vcpus: invalid type: string \"2\\n\", expected u32 at line 5 column 12"},
    {"disks:\n  d:\n    size_gib: 18446744073709551616\n",
     "disks.d.size_gib: invalid type: integer `18446744073709551616` as u128, expected u64 at line "
     "3 column 15"},
    {"domains:\n  d:\n    vm: v\n    port: 65536\n",
     "domains.d.port: invalid value: integer `65536`, expected u16 at line 4 column 11"},
};
INSTANTIATE_TEST_SUITE_P(Integers, ReadErrorTest, ::testing::ValuesIn(kIntegerErrors));

// A vm "web" with `ports` (and other fields) given after its required ones.
std::string vm_with(std::string_view fields) {
  return "vms:\n  web:\n    nixconf: n\n    role: r\n" + std::string(fields);
}

// An enumeration can be named by a local tag as well as by text: "!paused" is checked as a variant
// name, and "!stopped x" fails because a tagged variant takes no content. An empty state is looked
// up as the variant with the empty name and placed right after the colon, at column 11. For an
// optional field, the null tag demands content that reads as null, so "!!null" with nothing after
// it is an error and does not mean absent.
const ErrorCase kSetEnumOptionalErrors[] = {
    {vm_with("    ports: 80\n"),
     "vms.web.ports: invalid type: integer `80`, expected a sequence at line 5 column 12"},
    {vm_with("    ports: {}\n"),
     "vms.web.ports: invalid type: map, expected a sequence at line 5 column 12"},
    {vm_with("    ports: [80, 70000]\n"),
     "vms.web.ports[1]: invalid value: integer `70000`, expected u16 at line 5 column 17"},
    {vm_with("    state: Stopped\n"),
     "vms.web.state: unknown variant `Stopped`, expected `running` or `stopped` at line 5 column "
     "12"},
    {vm_with("    state:\n"),
     "vms.web.state: unknown variant ``, expected `running` or `stopped` at line 5 column 11"},
    {vm_with("    state: !paused\n"),
     "vms.web.state: unknown variant `paused`, expected `running` or `stopped` at line 5 column "
     "12"},
    {vm_with("    state: !stopped x\n"),
     "vms.web.state: invalid type: string \"x\", expected unit at line 5 column 12"},
    {vm_with("    state: {}\n"),
     "vms.web.state: invalid type: map, expected a YAML tag starting with '!' at line 5 column 12"},
    {"tables:\n  t:\n    partition_key: {name: id, type: s}\n",
     "tables.t.partition_key.type: unknown variant `s`, expected one of `S`, `N`, `B` at line 3 "
     "column 37"},
    {vm_with("    disk: !!null\n"),
     "vms.web.disk: invalid value: string \"\", expected null at line 5 column 11"},
    {vm_with("    disk: !!null nothing\n"),
     "vms.web.disk: invalid value: string \"nothing\", expected null at line 5 column 11"},
    {vm_with("    disk: [d]\n"),
     "vms.web.disk: invalid type: sequence, expected a string at line 5 column 11"},
    {"queues:\n  q:\n    redrive: {max_receive_count: 1}\n",
     "queues.q.redrive: missing field `dead_letter_queue` at line 3 column 14"},
};
INSTANTIATE_TEST_SUITE_P(SetsEnumsOptionals, ReadErrorTest,
                         ::testing::ValuesIn(kSetEnumOptionalErrors));

// A policy p whose document (at line 3, column 15) is the given value.
std::string document(std::string_view value) {
  // Four spaces and "document: " fill fourteen columns, so the value starts at column 15.
  return "policies:\n  p:\n    document: " + std::string(value) + "\n";
}

// The two numbers out of range lie just past what 64 bits can hold: one above the largest unsigned
// value and one below the smallest signed value. Standard tags force a type, so "!!int 007" fails
// although an untagged 007 is accepted as text, and local tags are refused at any depth shown. A
// key that is not a scalar is described as "a string key" when it comes first in the mapping and
// as "a string" when it comes later.
const ErrorCase kDocumentValueErrors[] = {
    {document("18446744073709551616"),
     "policies.p.document: JSON number out of range at line 3 column 15"},
    {document("[-0x8000000000000001]"),
     "policies.p.document[0]: JSON number out of range at line 3 column 16"},
    {document("!local 1"),
     "policies.p.document: invalid type: enum, expected any valid JSON value at line 3 column 15"},
    {document("{a: !local {}}"),
     "policies.p.document.a: invalid type: enum, expected any valid JSON value at line 3 column "
     "19"},
    {document("!!int x"),
     "policies.p.document: invalid value: string \"x\", expected an integer at line 3 column 15"},
    {document("!!int 007"),
     "policies.p.document: invalid value: string \"007\", expected an integer at line 3 column 15"},
    {document("!!bool yes"),
     "policies.p.document: invalid value: string \"yes\", expected a boolean at line 3 column 15"},
    {document("!!null ''"),
     "policies.p.document: invalid value: string \"\", expected null at line 3 column 15"},
    {document("!!float abc"),
     "policies.p.document: invalid value: string \"abc\", expected a float at line 3 column 15"},
    {document("{[a]: 1}"),
     "policies.p.document: invalid type: sequence, expected a string key at line 3 column 16"},
    {document("{a: 1, [b]: 2}"),
     "policies.p.document: invalid type: sequence, expected a string at line 3 column 22"},
};
INSTANTIATE_TEST_SUITE_P(PolicyDocuments, ReadErrorTest, ::testing::ValuesIn(kDocumentValueErrors));

// libyaml's own problem and context texts, in the error's form.
const ErrorCase kSyntaxErrors[] = {
    {"vms: {\n",
     "did not find expected node content at line 2 column 1, while parsing a flow node"},
    {"nixconfs:\n  n:\n    attr: a: b\n",
     "mapping values are not allowed in this context at line 3 column 12"},
    {"vms:\n  web: {\n",
     "did not find expected node content at line 3 column 1, while parsing a "
     "flow node"},
    {"{}\n]\n", "did not find expected <document start> at line 2 column 1"},
    {"\x01", "control characters are not allowed at line 1 column 1"},
    {"{}\x01", "control characters are not allowed at position 2"},
    {"vms:\n  web: *nope\n", "unknown anchor at line 2 column 8"},
    {"{}\n---\n*nope\n", "unknown anchor at line 3 column 1"},
    {"vms:\n  web: {nixconf: \"a\n",
     "found unexpected end of stream at line 3 column 1, while scanning a "
     "quoted scalar at line 2 column 18"},
};
INSTANTIATE_TEST_SUITE_P(Syntax, ReadErrorTest, ::testing::ValuesIn(kSyntaxErrors));

// The first error in document order wins: a content error ahead of the
// place where the parser stopped, or an error in the first of two documents.
const ErrorCase kFirstErrorWins[] = {
    {"vm: 1\nvms: [\n", kUnknownVm},
    {"vms:\n  web: *nope\nvm: 1\n", "unknown anchor at line 2 column 8"},
    {"disks:\n  d: {size_gib: x}\n---\n{}\n",
     "disks.d.size_gib: invalid type: string \"x\", expected u64 at line 2 column 17"},
    {"{}\n---\n]\n",
     "did not find expected node content at line 3 column 1, while parsing a block "
     "node"},
};
// With "vm: 1" ahead of an unfinished "vms: [", the unknown field is reported although the parser
// also stopped. In the last case the first document is good, and the syntax error in the second
// wins over the refusal of more than one document.
INSTANTIATE_TEST_SUITE_P(Order, ReadErrorTest, ::testing::ValuesIn(kFirstErrorWins));

// Text without a document, an empty document after "---" and an empty mapping all give the same
// result. An explicit "~" is not among them: it is refused as a unit value.
TEST(ReadManifest, EmptyFormsReadAsTheEmptyManifest) {
  for (std::string_view yaml : {"", "# only a comment\n", "---\n", "{}", "\n\n  \n"}) {
    EXPECT_EQ(read_ok(yaml), Manifest{}) << yaml;
  }
}

// Works for records without required fields: "assets:" with no value is a bucket with its
// defaults, and it is still entered under its name. The bare "vms:" is an empty section and adds
// no entry.
TEST(ReadManifest, EmptyValuesTakeDefaults) {
  Manifest m = read_ok("buckets:\n  assets:\nqueues:\n  q:\nvms:\nroles:\n  r: {}\n");
  EXPECT_EQ(m.buckets.at("assets"), Bucket{});
  EXPECT_EQ(m.queues.at("q"), Queue{});
  EXPECT_EQ(m.roles.at("r"), Role{});
  EXPECT_TRUE(m.vms.empty());
}

// Covers the prefixes for hexadecimal, octal and binary, where 0o17 is 15 and 0b101 is 5, an
// optional plus sign, and the largest u32. The integer tag lets a block scalar count as a number,
// with "|-" removing its line feed, and an unknown tag such as "!custom" does not get in the way.
TEST(ReadManifest, IntegerForms) {
  const std::pair<std::string_view, std::uint32_t> cases[] = {
      {"0x10", 16},     {"0xfF", 255},
      {"+3", 3},        {"0o17", 15},
      {"0b101", 5},     {"0", 0},
      {"+0", 0},        {"4294967295", 4294967295},
      {"+0x1", 1},      {"!!int |-\n      12", 12},
      {"!custom 7", 7},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(read_ok(vcpus(text)).vms["web"].vcpus, value) << text;
  }
}

// Text fields keep the scalar's characters and ignore what type it would otherwise have, so an
// unquoted "~" in a required field is the text "~". The quotes around 'null' matter for "disk":
// they keep an optional field from being read as absent.
TEST(ReadManifest, TextFieldsTakeAnyScalar) {
  Manifest m = read_ok(
      "vms:\n  web:\n    nixconf: ~\n    role: \"true\"\n    disk: 'null'\n"
      "nixconfs:\n  n:\n    source: !!int 1\n    attr: 1\n    description: |\n      two\n      "
      "lines\n");
  EXPECT_EQ(m.vms["web"].nixconf, "~");
  EXPECT_EQ(m.vms["web"].role, "true");
  EXPECT_EQ(m.vms["web"].disk, "null");
  EXPECT_EQ(m.nixconfs["n"].source, "1");
  EXPECT_EQ(m.nixconfs["n"].attr, "1");
  EXPECT_EQ(m.nixconfs["n"].description, "two\nlines\n");
}

TEST(ReadManifest, OptionalFieldsNullForms) {
  // Each value brings its own leading space, so the first one tests a bare "disk:" with nothing
  // after the colon.
  for (std::string_view value :
       {"", " ~", " null", " Null", " NULL", " !!null ~", " !!null null"}) {
    Manifest m = read_ok(vm_with("    disk:" + std::string(value) + "\n"));
    EXPECT_EQ(m.vms["web"].disk, std::nullopt) << value;
  }
  Manifest m = read_ok(
      "tables:\n  t:\n    partition_key: {name: id, type: S}\n    sort_key: ~\n    policy:\n");
  EXPECT_EQ(m.tables["t"].sort_key, std::nullopt);
  EXPECT_EQ(m.tables["t"].policy, std::nullopt);
}

// Infinity and NaN become null when read as JSON, and a policy holding null is stored as no policy
// at all. The empty object at the end is a value and must stay present, so that "no policy" and "a
// policy without entries" remain distinct.
TEST(ReadManifest, PolicyThatReadsAsNullIsAbsent) {
  for (std::string_view value : {".inf", "!!null 'null'", ".nan"}) {
    Manifest m = read_ok("buckets:\n  b:\n    policy: " + std::string(value) + "\n");
    EXPECT_EQ(m.buckets["b"].policy, std::nullopt) << value;
  }
  Manifest m = read_ok("buckets:\n  b:\n    policy: {}\n");
  EXPECT_EQ(m.buckets["b"].policy, json::Value(json::Value::Object{}));
}

// Repeats are accepted without an error, and the order in the file does not matter: [80, 80, 22]
// equals {22, 80}. An empty "ports:" is the empty set.
TEST(ReadManifest, SetsAreOrderedAndUnique) {
  // The text from vm_with ends in a line feed, so "roles:" can follow as the next top-level
  // section.
  Manifest m = read_ok(vm_with("    ports: [80, 80, 22]\n") +
                       "roles:\n  r:\n    policies:\n    - x\n    - a\n    - x\n");
  EXPECT_EQ(m.vms["web"].ports, (std::set<std::uint16_t>{22, 80}));
  EXPECT_EQ(m.roles["r"].policies, (std::set<std::string>{"a", "x"}));
  EXPECT_TRUE(read_ok(vm_with("    ports:\n")).vms["web"].ports.empty());
}

// A variant can be given as plain or quoted text, or as a local tag with empty or null content.
// The tag form also works inside a flow mapping, as the key type shows.
TEST(ReadManifest, EnumerationForms) {
  for (std::string_view value : {"stopped", "\"stopped\"", "!stopped", "!stopped ~", "'stopped'"}) {
    EXPECT_EQ(read_ok(vm_with("    state: " + std::string(value) + "\n")).vms["web"].state,
              VmState::Stopped)
        << value;
  }
  Manifest m = read_ok("tables:\n  t:\n    partition_key: {name: id, type: !B }\n");
  EXPECT_EQ(m.tables["t"].partition_key.type, KeyType::B);
}

// Untagged plain scalars become numbers, booleans or null where their form allows it and stay text
// otherwise. A leading zero makes 007 text, "yes" is not a boolean, and 1e400 stays text because
// it is too large for a double, while 1e-400 shrinks to 0.0. Integers reach up to the largest
// unsigned and down to the smallest signed 64-bit value. Quotes and block style keep text as text
// unless a tag says otherwise: "0x10" in quotes is a string, but a quoted "12" under "!!int" is
// the number 12.
TEST(ReadManifest, PolicyDocumentScalars) {
  const std::pair<std::string_view, json::Value> cases[] = {
      {"0x10", json::Value(16)},
      {"\"0x10\"", json::Value("0x10")},
      {"007", json::Value("007")},
      {"-007", json::Value("-007")},
      {"yes", json::Value("yes")},
      {"0X1F", json::Value("0X1F")},
      {"1_000", json::Value("1_000")},
      {"inf", json::Value("inf")},
      {".inf", json::Value(nullptr)},
      {"-.Inf", json::Value(nullptr)},
      {".NaN", json::Value(nullptr)},
      {"1e3", json::Value(1000.0)},
      {"1.", json::Value(1.0)},
      {".5", json::Value(0.5)},
      {"-2.5E-3", json::Value(-0.0025)},
      {"1e400", json::Value("1e400")},
      {"1e-400", json::Value(0.0)},
      {"-12", json::Value(-12)},
      {"-0x10", json::Value(-16)},
      {"-0", json::Value(0)},
      {"+5", json::Value(5)},
      {"18446744073709551615", json::Value(std::numeric_limits<std::uint64_t>::max())},
      {"-9223372036854775808", json::Value(std::numeric_limits<std::int64_t>::min())},
      {"True", json::Value(true)},
      {"FALSE", json::Value(false)},
      {"~", json::Value(nullptr)},
      {"", json::Value(nullptr)},
      {"'~'", json::Value("~")},
      {"|\n      text", json::Value("text\n")},
      {"!!str 5", json::Value("5")},
      {"!!binary aGk=", json::Value("aGk=")},
      {"!!int \"12\"", json::Value(12)},
      {"!!float 1", json::Value(1.0)},
      {"!!float .inf", json::Value(nullptr)},
      {"!!bool 'True'", json::Value(true)},
      {"!!null NULL", json::Value(nullptr)},
      {"[1, a]", json::Value(json::Value::Array{1, "a"})},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(document_of(text), value) << text;
}

// Keys are kept as written, so 1 becomes "1" and ~ becomes "~", and "<<" is an ordinary key that
// merges nothing. The repeated "b" keeps its later value, 2, unlike a repeated field of a manifest
// record, which is an error.
TEST(ReadManifest, PolicyDocumentMappings) {
  json::Value doc = document_of("{b: 1, 1: x, ~: y, <<: z, b: 2}");
  EXPECT_EQ(doc, json::Value(json::Value::Object{{"1", "x"}, {"<<", "z"}, {"b", 2}, {"~", "y"}}));
}

// The replaced resource is still read in full: in the second text, the bad size in the first "d"
// is an error even though a good "d" follows.
TEST(ReadManifest, LaterResourceReplacesEarlier) {
  Manifest m = read_ok("disks:\n  d: {size_gib: 1}\n  d: {size_gib: 2}\nvms: {}\n");
  EXPECT_EQ(m.disks["d"].size_gib, 2u);
  EXPECT_EQ(error_of("disks:\n  d: {size_gib: x}\n  d: {size_gib: 2}\n"),
            "disks.d.size_gib: invalid type: string \"x\", expected u64 at line 2 column 17");
}

TEST(ReadManifest, AliasReplaysTheAnchoredNode) {
  // One alias stands for a whole vm and another for a scalar used as a key, so the disk ends up
  // named "web", the text anchored under "nixconf".
  Manifest m = read_ok(
      "vms:\n  a: &vm\n    nixconf: &n web\n    role: r\n    ports: [1, 2]\n  b: *vm\n"
      "disks:\n  *n : {size_gib: 1}\n");
  EXPECT_EQ(m.vms["a"], m.vms["b"]);
  EXPECT_EQ(m.vms["a"].ports, (std::set<std::uint16_t>{1, 2}));
  EXPECT_EQ(m.disks.count("web"), 1u);
  // An alias to a mapping, used as a key, is refused like the mapping itself.
  EXPECT_EQ(error_of("buckets:\n  a: &b {}\ndisks:\n  *b : {size_gib: 1}\n"),
            "disks: invalid type: map, expected a string at line 2 column 6");
}

}  // namespace
}  // namespace tarnhold

namespace tarnhold {
namespace {

// A policy document of `levels` nested flow sequences, the first "[" at
// line 3, column 15.
std::string nested_document(std::size_t levels) {
  // The opening brackets fill consecutive columns from 15 on, so the 126th is at 15 + 125 = 140,
  // the column expected in the error below.
  return "policies:\n  p:\n    document: " + std::string(levels, '[') + std::string(levels, ']') +
         "\n";
}

// The root mapping, "policies" and "p" already take three levels, so 125 sequences reach level
// 128, the deepest one accepted.
TEST(ReadManifestLimits, PolicyDocumentNestsUpTo125Levels) {
  EXPECT_EQ(error_of(nested_document(125)), "<read>");
  // The 126th "[" is the document's 129th level.
  EXPECT_EQ(error_of(nested_document(126)), "recursion limit exceeded at line 3 column 140");
}

// Each line lists the line before it ten times. "a" holds 10 scalars and "b" stands for 100, so by
// "i" a text of nine short lines stands for 10^9 scalars. Reading has to end at the limit, long
// before that many are replayed.
TEST(ReadManifestLimits, AliasBombStops) {
  std::string yaml = "policies:\n  p:\n    document:\n      a: &a [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]\n";
  for (char name = 'b'; name <= 'i'; ++name) {
    yaml += fmt::format("      {}: &{} [", name, name);
    // The cast back to char is needed: name - 1 is an int, and fmt would print it as a number
    // instead of the previous letter.
    for (int i = 0; i < 10; ++i) yaml += fmt::format("{}*{}", i ? ", " : "", char(name - 1));
    yaml += "]\n";
  }
  EXPECT_EQ(error_of(yaml), "repetition limit exceeded");
}

// A policy document of an anchored sequence of `scalars` and a sequence of
// `aliases` to it: 17 nodes around them, each alias bringing in the
// anchored sequence's scalars, start and end.
std::string repeated_sequence(std::size_t scalars, std::size_t aliases) {
  // The 17 fixed nodes are the start and end of four mappings and two sequences, which make 12,
  // and the five keys from "policies" to "b".
  std::string yaml = "policies:\n  p:\n    document:\n      a: &a [";
  for (std::size_t i = 0; i < scalars; ++i) yaml += i ? ",1" : "1";
  yaml += "]\n      b: [";
  for (std::size_t i = 0; i < aliases; ++i) yaml += i ? ",*a" : "*a";
  return yaml + "]\n";
}

TEST(ReadManifestLimits, EveryNodeAnAliasBringsInCounts) {
  // 215 aliases of 200 nodes each reach 100 times the 17 + 198 + 215 nodes
  // exactly; one alias more passes the limit, which counting the aliases
  // alone would never reach.
  EXPECT_EQ(error_of(repeated_sequence(198, 215)), "<read>");
  // With 216 aliases, 216 * 200 = 43200 nodes are replayed, while the limit is 100 * (17 + 198 +
  // 216) = 43100.
  EXPECT_EQ(error_of(repeated_sequence(198, 216)), "repetition limit exceeded");
  // 15 KB that would replay 9 million scalars.
  const std::string wide = repeated_sequence(3000, 3000);
  // Keeps the example honest: 3000 scalars of two characters and 3000 aliases of three make about
  // 15000 characters, so the refusal comes from what the text expands to and not from its size.
  EXPECT_LT(wide.size(), 16'000u);
  EXPECT_EQ(error_of(wide), "repetition limit exceeded");
}

TEST(ReadManifestLimits, TheLimitIsOfTheWholeDocumentsNodesNotOfThoseReadSoFar) {
  // The aliases pass 100 times the nodes read up to them, not 100 times
  // those of the whole document: 400 scalars follow.
  std::string yaml = repeated_sequence(198, 216) + "      c: [";
  // The key "c", its sequence's start and end and these scalars raise the count from 431 to 834
  // nodes. The limit becomes 83400, well above the 43200 replayed nodes that were refused without
  // them.
  for (int i = 0; i < 400; ++i) yaml += i ? ",1" : "1";
  EXPECT_EQ(error_of(yaml + "]\n"), "<read>");
}

// Ordinary reuse stays far below the limit, and each alias yields the full anchored sequence in
// its place.
TEST(ReadManifestLimits, AliasesWithinTheLimitReplay) {
  Manifest m = read_ok("policies:\n  p:\n    document:\n      a: &a [1, 2]\n      b: [*a, *a]\n");
  EXPECT_EQ(*m.policies["p"].document.find("b"),
            json::Value(json::Value::Array{json::Value::Array{1, 2}, json::Value::Array{1, 2}}));
}

// GoogleTest builds a new fixture for each test, so each one gets its own scratch directory and
// file names cannot clash between tests.
class LoadManifestTest : public ::testing::Test {
 protected:
  // Returns the full path, so a file can be written and loaded in a single expression.
  std::filesystem::path write(const std::string& name, std::string_view content) {
    dir_.write(name, content);
    return dir_ / name;
  }

  // Inside the fixture this hides the free error_of, which takes YAML text; here the argument is a
  // file to load. It also checks that a failure is of the Context kind, so the tests below need to
  // compare just the text.
  std::string error_of(const std::filesystem::path& path) {
    std::expected<Manifest, AppError> loaded = load_manifest(path);
    if (loaded) return "<loaded>";
    EXPECT_EQ(loaded.error().kind(), AppError::Kind::Context);
    return loaded.error().text();
  }

  testing::ScratchDir dir_;
};

TEST_F(LoadManifestTest, LoadsAFile) {
  std::expected<Manifest, AppError> loaded =
      load_manifest(write("tarnhold.yaml", "disks:\n  data:\n    size_gib: 10\n"));
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->disks.at("data").size_gib, 10u);
}

// Covers each stage that can fail: opening the file, decoding it, reading the YAML, and reading a
// path that is a directory. Invalid UTF-8 is caught while the file is read, so its message has no
// YAML position.
TEST_F(LoadManifestTest, ErrorsNameThePathAsGiven) {
  const std::filesystem::path missing = dir_ / "missing.yaml";
  EXPECT_EQ(error_of(missing), missing.string() + ": No such file or directory (os error 2)");
  const std::filesystem::path bad_utf8 = write("bad.yaml", "vms: \xff\n");
  EXPECT_EQ(error_of(bad_utf8), bad_utf8.string() + ": stream did not contain valid UTF-8");
  const std::filesystem::path bad_yaml = write("t.yaml", "vms: ~\n");
  EXPECT_EQ(
      error_of(bad_yaml),
      bad_yaml.string() + ": vms: invalid type: unit value, expected a map at line 1 column 6");
  EXPECT_EQ(error_of(dir_.path()), dir_.path().string() + ": Is a directory (os error 21)");
}

// The file is opened by its original bytes, and the replacement character appears in the message
// alone. Getting the YAML error for "~" shows that the file itself was found and read.
TEST_F(LoadManifestTest, PathThatIsNotUtf8IsShownWithReplacement) {
  const std::filesystem::path path = write("bad\xff.yaml", "~");
  EXPECT_EQ(error_of(path), (dir_ / "bad\xEF\xBF\xBD.yaml").string() +
                                ": invalid type: unit value, expected struct Manifest");
}

}  // namespace
}  // namespace tarnhold
