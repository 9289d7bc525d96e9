/*
 * Checks building a manifest from an already parsed json::Value, where errors have a message but
 * no position. Each row's text goes through parsed() to get the value, then through
 * manifest_from_value, and the result is compared with an expected message or a whole Manifest.
 * The failure tables are grouped by the kind of rule broken, and success_cases() builds the
 * accepted inputs. Since a parsed object hands out its members in key order and a parsed array
 * knows its length, some outcomes depend on that and not on the order of the text.
 */
#include "manifest/manifest_from_value.hpp"

#include <gtest/gtest.h>

#include "json/text_reader.hpp"

namespace tarnhold {
namespace {

// Both lists follow declaration order, which is also the order of elements in the array form, so
// reordering a struct's fields changes these messages as well as the accepted arrays.
constexpr const char* section_names =
    "one of `policies`, `guardrails`, `roles`, `nixconfs`, `vms`, `domains`, `secrets`, "
    "`functions`, `disks`, `buckets`, `queues`, `tables`";
// Shared by the rows that give a Vm an undeclared key; it has to match the fields of Vm one for
// one.
constexpr const char* vm_names =
    "one of `nixconf`, `role`, `vcpus`, `memory_mib`, `disk`, `ports`, `state`";

// Turns a row's text into the value under test. It uses EXPECT_TRUE because GoogleTest's fatal
// assertions can only be used in functions returning void; on a parse failure the test is marked
// as failed and a default value is returned, so that the expected is not dereferenced while empty.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// `input` is plain JSON text from a literal, while `message` is a std::string because some rows
// join it from two parts.
struct FailureCase {
  const char* input;
  std::string message;
};

// Makes GoogleTest show the JSON input for a failing parameter instead of the bytes of the struct.
void PrintTo(const FailureCase& failure, std::ostream* out) {
  *out << failure.input;
}

class ManifestFromValueFailure : public testing::TestWithParam<FailureCase> {};

// Checks the bare message and, separately, that no position is attached: the text a value was
// parsed from is not known to manifest_from_value. The assertion stops the test first because
// error() must not be called on a successful result.
TEST_P(ManifestFromValueFailure, GivesTheMessageWithoutPosition) {
  auto manifest = manifest_from_value(parsed(GetParam().input));
  ASSERT_FALSE(manifest.has_value()) << GetParam().input;
  EXPECT_EQ(manifest.error().message(), GetParam().message);
  EXPECT_FALSE(manifest.error().position().has_value());
}

// The manifest takes an object or an array, but a section takes only an object, since its keys are
// the resource names. Null does not stand for an empty section; it has to be left out or be `{}`.
// Thirteen elements are one more than the twelve sections, and the message gives the array's full
// length. Key matching is case-sensitive, so `Vms` is unknown.
INSTANTIATE_TEST_SUITE_P(
    Manifest, ManifestFromValueFailure,
    testing::Values(
        FailureCase{"null", "invalid type: null, expected struct Manifest"},
        FailureCase{"\"m\"", "invalid type: string \"m\", expected struct Manifest"},
        FailureCase{"[{},{},{},{},{},{},{},{},{},{},{},{},{}]",
                    "invalid length 13, expected fewer elements in array"},
        FailureCase{"[{}, null]", "invalid type: null, expected a map"},
        FailureCase{R"({"vms": null})", "invalid type: null, expected a map"},
        FailureCase{R"({"vms": []})", "invalid type: sequence, expected a map"},
        FailureCase{R"({"vm": {}})", std::string("unknown field `vm`, expected ") + section_names},
        FailureCase{R"({"Vms": {}})",
                    std::string("unknown field `Vms`, expected ") + section_names},
        FailureCase{R"({"vms": {"web": "x"}})", "invalid type: string \"x\", expected struct Vm"},
        FailureCase{R"({"vms": {"web": true}})",
                    "invalid type: boolean `true`, expected struct Vm"},
        FailureCase{R"({"vms": {"web": null}})", "invalid type: null, expected struct Vm"}));

// The list of expected names changes form with their count: one name stands alone, two are joined
// by "or", three or more follow "one of". When several required fields are absent, the first in
// declaration order is named, so an empty Vm reports `nixconf` and not `role`. Fields with a
// default are skipped in that search: a Function with only `role` reports `handler`, passing over
// the optional `nixconf` between them. A default does not make null acceptable, as the guardrail
// with a null `description` shows.
INSTANTIATE_TEST_SUITE_P(
    RecordShapes, ManifestFromValueFailure,
    testing::Values(
        FailureCase{R"({"buckets": {"b": {"x": 1}}})", "unknown field `x`, expected `policy`"},
        FailureCase{R"({"domains": {"d": {"x": 1}}})",
                    "unknown field `x`, expected `vm` or `port`"},
        FailureCase{R"({"disks": {"d": {"x": 1}}})", "unknown field `x`, expected `size_gib`"},
        FailureCase{R"({"vms": {"w": {"nixconf": "n", "Role": "r"}}})",
                    std::string("unknown field `Role`, expected ") + vm_names},
        FailureCase{R"({"vms": {"w": {"zz": 1}}})",
                    std::string("unknown field `zz`, expected ") + vm_names},
        FailureCase{R"({"vms": {"w": {}}})", "missing field `nixconf`"},
        FailureCase{R"({"vms": {"w": {"nixconf": "n"}}})", "missing field `role`"},
        FailureCase{R"({"functions": {"f": {}}})", "missing field `role`"},
        FailureCase{R"({"functions": {"f": {"role": "r"}}})", "missing field `handler`"},
        FailureCase{R"({"functions": {"f": {"role": "r", "handler": null}}})",
                    "invalid type: null, expected struct SourceRef"},
        FailureCase{R"({"functions": {"f": {"role": "r", "handler": {"source": "s"}}}})",
                    "missing field `attr`"},
        FailureCase{R"({"policies": {"p": {}}})", "missing field `document`"},
        FailureCase{R"({"guardrails": {"g": {"description": null, "document": 1}}})",
                    "invalid type: null, expected a string"},
        FailureCase{R"({"queues": {"q": {"redrive": {"dead_letter_queue": "d"}}}})",
                    "missing field `max_receive_count`"},
        FailureCase{R"({"tables": {"t": {"sort_key": null}}})", "missing field `partition_key`"},
        FailureCase{R"({"tables": {"t": {"partition_key": {"name": "id"}}}})",
                    "missing field `type`"},
        // Members are taken in key order, so "bogus" comes before "nixconf".
        FailureCase{R"({"vms": {"w": {"nixconf": 5, "bogus": 1}}})",
                    std::string("unknown field `bogus`, expected ") + vm_names},
        FailureCase{R"({"vms": {"w": {"role": 5}}})",
                    "invalid type: integer `5`, expected a string"}));

// For an array that is too short, the length reported is the index of the first required field it
// does not reach, not the array's size. An empty Policy array gives 1, because `description` at
// index 0 has a default and `document` at index 1 does not. Likewise `["r"]` for a Function gives
// 2: index 1 is the optional `nixconf`, index 2 the required `handler`. For an array that is too
// long, the length is its real size, so `[1, 2]` for a Disk gives 2.
INSTANTIATE_TEST_SUITE_P(
    ArrayForms, ManifestFromValueFailure,
    testing::Values(
        FailureCase{R"({"vms": {"w": ["n"]}})",
                    "invalid length 1, expected struct Vm with 7 elements"},
        FailureCase{R"({"vms": {"w": []}})",
                    "invalid length 0, expected struct Vm with 7 elements"},
        FailureCase{R"({"policies": {"p": []}})",
                    "invalid length 1, expected struct Policy with 2 elements"},
        FailureCase{R"({"disks": {"d": []}})",
                    "invalid length 0, expected struct Disk with 1 element"},
        FailureCase{R"({"disks": {"d": [1, 2]}})",
                    "invalid length 2, expected fewer elements in array"},
        FailureCase{R"({"functions": {"f": ["r"]}})",
                    "invalid length 2, expected struct Function with 9 elements"},
        FailureCase{R"({"functions": {"f": ["r", null, ["s"]]}})",
                    "invalid length 1, expected struct SourceRef with 2 elements"},
        // A failing element is reported before the surplus.
        FailureCase{R"({"disks": {"d": ["x", 2]}})", "invalid type: string \"x\", expected u64"},
        FailureCase{R"({"buckets": {"b": [null, null]}})",
                    "invalid length 2, expected fewer elements in array"},
        FailureCase{R"({"vms": {"w": ["n", null]}})", "invalid type: null, expected a string"}));

// An integer outside the field's range is an "invalid value"; anything that is not held as an
// integer is an "invalid type". That covers 2.0 and 1e16 although they are whole, 2^64 because it
// fits no 64-bit integer, and `-0`, which is held as -0.0. The limits are tested one past the end:
// 65536 for u16, 4294967296 for u32. The smallest signed 64-bit integer must appear in the message
// digit for digit. Strings are not converted, so "2" is refused where 2 would do.
INSTANTIATE_TEST_SUITE_P(
    Integers, ManifestFromValueFailure,
    testing::Values(
        FailureCase{R"({"vms": {"w": ["n", "r", -1]}})",
                    "invalid value: integer `-1`, expected u32"},
        FailureCase{R"({"vms": {"w": ["n", "r", 4294967296]}})",
                    "invalid value: integer `4294967296`, expected u32"},
        FailureCase{R"({"vms": {"w": ["n", "r", 2.0]}})",
                    "invalid type: floating point `2.0`, expected u32"},
        FailureCase{R"({"vms": {"w": ["n", "r", "2"]}})",
                    "invalid type: string \"2\", expected u32"},
        FailureCase{R"({"vms": {"w": ["n", "r", null]}})", "invalid type: null, expected u32"},
        FailureCase{R"({"vms": {"w": ["n", "r", 1, true]}})",
                    "invalid type: boolean `true`, expected u32"},
        FailureCase{R"({"domains": {"d": {"vm": "w", "port": 65536}}})",
                    "invalid value: integer `65536`, expected u16"},
        FailureCase{R"({"domains": {"d": {"vm": "w", "port": -9223372036854775808}}})",
                    "invalid value: integer `-9223372036854775808`, expected u16"},
        FailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "ports": [80, 70000]}}})",
                    "invalid value: integer `70000`, expected u16"},
        FailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "ports": 80}}})",
                    "invalid type: integer `80`, expected a sequence"},
        FailureCase{R"({"roles": {"r": {"policies": "p"}}})",
                    "invalid type: string \"p\", expected a sequence"},
        FailureCase{R"({"roles": {"r": {"policies": ["a", 1]}}})",
                    "invalid type: integer `1`, expected a string"},
        FailureCase{R"({"disks": {"d": [18446744073709551616]}})",
                    "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        FailureCase{R"({"disks": {"d": [1e16]}})",
                    "invalid type: floating point `1e16`, expected u64"},
        FailureCase{R"({"disks": {"d": [-0]}})",
                    "invalid type: floating point `-0.0`, expected u64"},
        FailureCase{
            R"({"functions": {"f": {"role": "r", "handler": ["s", "a"], "idle_timeout_s": {}}}})",
            "invalid type: map, expected u64"},
        FailureCase{R"({"queues": {"q": {"delay_s": []}}})",
                    "invalid type: sequence, expected u32"}));

// The object form of a variant needs exactly one key, so zero and two keys give the same message.
// The key is checked before its value: `{"paused": 1}` is reported as an unknown variant and not
// for the 1, while `{"stopped": 1}` has a known name and fails on the value, which must be null.
// Null in place of the variant is refused too, as `state` has a default but is not optional.
INSTANTIATE_TEST_SUITE_P(
    Enumerations, ManifestFromValueFailure,
    testing::Values(
        FailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": "Stopped"}}})",
                    "unknown variant `Stopped`, expected `running` or `stopped`"},
        FailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": {}}}})",
                    "invalid value: map, expected map with a single key"},
        FailureCase{
            R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": {"running": null, "stopped": null}}}})",
            "invalid value: map, expected map with a single key"},
        FailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": {"paused": 1}}}})",
                    "unknown variant `paused`, expected `running` or `stopped`"},
        FailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": {"stopped": 1}}}})",
                    "invalid type: integer `1`, expected unit"},
        FailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": 1}}})",
                    "invalid type: integer `1`, expected string or map"},
        FailureCase{R"({"vms": {"w": {"nixconf": "n", "role": "r", "state": null}}})",
                    "invalid type: null, expected string or map"},
        FailureCase{R"({"tables": {"t": {"partition_key": {"name": "id", "type": "s"}}}})",
                    "unknown variant `s`, expected one of `S`, `N`, `B`"},
        FailureCase{R"({"tables": {"t": {"partition_key": ["id", ["S"]]}}})",
                    "invalid type: sequence, expected string or map"}));

// `name` ends up in the test's name, so it must be unique among the rows and made of letters,
// digits and underscores.
struct SuccessCase {
  const char* name;
  const char* input;
  Manifest expected;
};

// Puts the record under the name `w`, the one the single-VM inputs use.
Manifest one_vm(Vm vm) {
  Manifest manifest;
  manifest.vms.emplace("w", std::move(vm));
  return manifest;
}

// Expected records list only the fields that should differ from the defaults, so each row also
// checks that the rest were left alone. Ports are a set: `[443, 80, 443]` becomes 80 and 443. Zero
// VCPUs and 4294967295 MiB are accepted, since only the integer type limits these fields. Writing
// a default out gives a record equal to one that leaves it out, so the manifest does not tell the
// two apart.
std::vector<SuccessCase> success_cases() {
  std::vector<SuccessCase> cases = {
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
    // The null keeps the place of `nixconf`, without which the handler would be read as that
    // field. The array ends after the third element, so the remaining six fields take their
    // defaults.
    Manifest m;
    m.functions.emplace("f", Function{.role = "r", .handler = {"s", "a"}});
    cases.push_back({"FunctionArrayWithNullNixconf",
                     R"({"functions": {"f": ["r", null, ["s", "a"]]}})", std::move(m)});
  }
  {
    Manifest m;
    // The numbers differ from each other and from the defaults, so a value stored in the wrong
    // field, or not at all, breaks the comparison. The empty object is a policy that is present,
    // which is not equal to an absent one.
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
    // Null means different things here. A Policy's `document` is required and may be any JSON
    // value, so null is kept as the document; for the optional `policy` of a NixConf, Secret or
    // Bucket it means absent.
    Manifest m;
    m.policies.emplace("", Policy{.document = nullptr});
    m.guardrails.emplace(
        "g", Guardrail{.description = "d", .document = json::Value::Array{1.5, -2, "x"}});
    // The input lists `x`, `a`, `x`; the set drops the repeat and orders the rest.
    m.roles.emplace("r", Role{.policies = {"a", "x"}});
    m.nixconfs.emplace("c", NixConf{.source = "s", .attr = "a"});
    m.secrets.emplace("s", Secret{.description = "d"});
    m.buckets.emplace("b", Bucket{});
    // Zero is accepted as a size, and as a port in the next record, but both have to be written
    // out in the input.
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
    // The input gives the five numbers by position, so 0 to 4 in declaration order show up any
    // field that is filled from the wrong element.
    Manifest m;
    m.queues.emplace("q", Queue{.visibility_timeout_s = 0,
                                .retention_s = 1,
                                .max_message_bytes = 2,
                                .delay_s = 3,
                                .receive_wait_s = 4,
                                .redrive = Redrive{"dlq", 5},
                                .policy = "p"});
    // Its input holds nothing but `"redrive": null`, so it must equal a Queue made of defaults
    // alone.
    m.queues.emplace("defaults", Queue{});
    // Object and array forms may be mixed at every depth: the partition key is an object whose
    // type is written as `{"B": null}`, while the table around it and the sort key are arrays.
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

void PrintTo(const SuccessCase& success, std::ostream* out) {
  *out << success.input;
}

class ManifestFromValueSuccess : public testing::TestWithParam<SuccessCase> {};

// On failure the message uses text(), and the test stops before the result is dereferenced.
// Equality covers all sections, so a record that strays into another section fails the test as
// well.
TEST_P(ManifestFromValueSuccess, ReadsTheManifest) {
  auto manifest = manifest_from_value(parsed(GetParam().input));
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
  EXPECT_EQ(*manifest, GetParam().expected);
}

// Names each test after its row instead of its index, so inserting a row does not rename the ones
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, ManifestFromValueSuccess, testing::ValuesIn(success_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnhold
