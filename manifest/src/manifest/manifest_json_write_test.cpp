/*
 * Checks the three output forms of a manifest: the pretty text inside a saved plan, the compact
 * request body, and the JSON value. Fixed manifests are compared with hand-written text or values,
 * which pins down order, left-out defaults and escaping. The compact body is also compared with
 * the text of the value form, so two separate ways of writing have to agree byte for byte.
 * Generated manifests then go out and back through the readers, where a member lost or changed on
 * the way shows up as an unequal manifest.
 */
#include "manifest/manifest_json_write.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "common/expected.hpp"
#include "json/text_reader.hpp"
#include "manifest/manifest_json_read.hpp"
#include "support/manifest_generator.hpp"

namespace tarnhold {
namespace {

// The manifest as the saved plan file holds it, as the "manifest" member.
std::string saved_form(const Manifest& manifest) {
  // The outer object is opened here because write_manifest_json supplies only a value, and a value
  // inside an object needs its key first. This puts the manifest one level deep, so its sections
  // are indented by four spaces in the expected texts below.
  json::PrettyWriter writer;
  writer.begin_object();
  writer.key("manifest");
  write_manifest_json(manifest, writer);
  writer.end_object();
  return writer.take();
}

// Builds the expected text of saved_form from the lines between the outer braces. Each line gets a
// newline and the closing brace gets none, so the single line `  "manifest": {}` becomes "{\n
// \"manifest\": {}\n}". Indentation and trailing commas must be part of the lines given.
std::string manifest_lines(std::initializer_list<const char*> lines) {
  std::string text = "{\n";
  // The parentheses matter: += groups from the right, so without them '\n' would be added to the
  // pointer `line`, moving it on by ten characters, instead of to the text.
  for (const char* line : lines) (text += line) += '\n';
  return text + "}";
}

// Sections without a resource are left out entirely, so nothing remains to put between the braces,
// and the writer must then close the object without a line break.
TEST(WriteManifestJson, EmptyManifestIsAnEmptyObjectOnItsKeyLine) {
  EXPECT_EQ(saved_form(Manifest{}), "{\n  \"manifest\": {}\n}");
}

// Here vms comes before buckets, the reverse of byte order, which shows that the pretty form does
// not sort. The ports are the exception: they are held in a set, so {443, 80} comes out as 80,
// 443. A bucket with nothing set still appears, as an empty object, because leaving it out would
// lose the resource.
TEST(WriteManifestJson, LaysOutSectionsAndRecordsInDeclarationOrder) {
  Manifest manifest;
  manifest.vms.emplace("web", Vm{.nixconf = "web", .role = "web", .vcpus = 2, .ports = {443, 80}});
  manifest.buckets.emplace("logs", Bucket{});
  EXPECT_EQ(saved_form(manifest), manifest_lines({
                                      R"(  "manifest": {)",
                                      R"(    "vms": {)",
                                      R"(      "web": {)",
                                      R"(        "nixconf": "web",)",
                                      R"(        "role": "web",)",
                                      R"(        "vcpus": 2,)",
                                      R"(        "ports": [)",
                                      R"(          80,)",
                                      R"(          443)",
                                      R"(        ])",
                                      R"(      })",
                                      R"(    },)",
                                      R"(    "buckets": {)",
                                      R"(      "logs": {})",
                                      R"(    })",
                                      R"(  })",
                                  }));
}

// Two orders meet in one record. The function's own members and the nested handler follow
// declaration, so "source" precedes "attr", while the policy is a JSON value whose object orders
// its keys, so "b", "a" comes out as "a", "b". Sorting the record or leaving the policy in
// insertion order would both fail here.
TEST(WriteManifestJson, FunctionMembersKeepDeclarationOrderWhereValuesSortByKey) {
  Manifest manifest;
  manifest.functions.emplace("f", Function{.role = "r",
                                           .nixconf = "n",
                                           .handler = {"s", "a"},
                                           .memory_mib = 1,
                                           .vcpus = 2,
                                           .timeout_s = 3,
                                           .max_instances = 0,
                                           .idle_timeout_s = 5,
                                           .policy = json::Value::Object{{"b", 1}, {"a", 2.5}}});
  EXPECT_EQ(saved_form(manifest), manifest_lines({
                                      R"(  "manifest": {)",
                                      R"(    "functions": {)",
                                      R"(      "f": {)",
                                      R"(        "role": "r",)",
                                      R"(        "nixconf": "n",)",
                                      R"(        "handler": {)",
                                      R"(          "source": "s",)",
                                      R"(          "attr": "a")",
                                      R"(        },)",
                                      R"(        "memory_mib": 1,)",
                                      R"(        "vcpus": 2,)",
                                      R"(        "timeout_s": 3,)",
                                      R"(        "max_instances": 0,)",
                                      R"(        "idle_timeout_s": 5,)",
                                      R"(        "policy": {)",
                                      R"(          "a": 2.5,)",
                                      R"(          "b": 1)",
                                      R"(        })",
                                      R"(      })",
                                      R"(    })",
                                      R"(  })",
                                  }));
}

// Whether a member is left out depends on its own default, not on being zero or empty. The empty
// policy description and the zero queue delay equal their defaults and vanish. The null document,
// port 0, size 0, the empty disk name and the zero receive count all stay, since dropping them
// would lose something that was given. The sections also come out in their declared order, vms
// before domains, although the domain is added first.
TEST(WriteManifestJson, DefaultsLeftOutAndNonDefaultsKept) {
  Manifest manifest;
  manifest.policies.emplace("p", Policy{.description = "", .document = nullptr});
  manifest.domains.emplace("www", Domain{.vm = "w", .port = 0});
  manifest.disks.emplace("d", Disk{.size_gib = 0});
  manifest.queues.emplace("q", Queue{.delay_s = 0, .redrive = Redrive{"dlq", 0}});
  manifest.tables.emplace(
      "t", Table{.partition_key = {"id", KeyType::S}, .sort_key = KeyAttr{"at", KeyType::N}});
  manifest.vms.emplace("v", Vm{.nixconf = "n", .role = "r", .disk = "", .state = VmState::Stopped});
  EXPECT_EQ(saved_form(manifest), manifest_lines({
                                      R"(  "manifest": {)",
                                      R"(    "policies": {)",
                                      R"(      "p": {)",
                                      R"(        "document": null)",
                                      R"(      })",
                                      R"(    },)",
                                      R"(    "vms": {)",
                                      R"(      "v": {)",
                                      R"(        "nixconf": "n",)",
                                      R"(        "role": "r",)",
                                      R"(        "disk": "",)",
                                      R"(        "state": "stopped")",
                                      R"(      })",
                                      R"(    },)",
                                      R"(    "domains": {)",
                                      R"(      "www": {)",
                                      R"(        "vm": "w",)",
                                      R"(        "port": 0)",
                                      R"(      })",
                                      R"(    },)",
                                      R"(    "disks": {)",
                                      R"(      "d": {)",
                                      R"(        "size_gib": 0)",
                                      R"(      })",
                                      R"(    },)",
                                      R"(    "queues": {)",
                                      R"(      "q": {)",
                                      R"(        "redrive": {)",
                                      R"(          "dead_letter_queue": "dlq",)",
                                      R"(          "max_receive_count": 0)",
                                      R"(        })",
                                      R"(      })",
                                      R"(    },)",
                                      R"(    "tables": {)",
                                      R"(      "t": {)",
                                      R"(        "partition_key": {)",
                                      R"(          "name": "id",)",
                                      R"(          "type": "S")",
                                      R"(        },)",
                                      R"(        "sort_key": {)",
                                      R"(          "name": "at",)",
                                      R"(          "type": "N")",
                                      R"(        })",
                                      R"(      })",
                                      R"(    })",
                                      R"(  })",
                                  }));
}

TEST(WriteManifestJson, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  Manifest manifest;
  manifest.secrets.emplace("caf\xc3\xa9/\x7f",
                           Secret{.description = "a\nb\t\"\\\x01", .policy = json::Value::Array{}});
  EXPECT_EQ(saved_form(manifest), manifest_lines({
                                      R"(  "manifest": {)",
                                      R"(    "secrets": {)",
                                      "      \"caf\xc3\xa9/\x7f\": {",
                                      R"(        "description": "a\nb\t\"\\\u0001",)",
                                      R"(        "policy": [])",
                                      R"(      })",
                                      R"(    })",
                                      R"(  })",
                                  }));
}

// The request body: the compact text of the value form, written without it.
std::string reference_body(const Manifest& manifest) {
  // This route goes through ValueSink and the ordering of JSON objects, whereas manifest_body_text
  // goes through JsonSink and its own sort. Both rely on write_members to pick a record's members,
  // so a mistake there would show in both texts alike and needs the hand-written expectations to
  // be caught.
  return json::to_compact_text(manifest_to_value(manifest));
}

// Covers the sections, the members of a record, a nested record and a free-form document.
// Functions move ahead of vms, "attr" ahead of "source", and "B" (0x42) ahead of "b" (0x62), so a
// comparison that ignores case would fail.
TEST(ManifestBodyText, SortsKeysAtEveryLevel) {
  Manifest manifest;
  manifest.vms.emplace("web", Vm{.nixconf = "n", .role = "r", .vcpus = 2, .ports = {443, 80}});
  manifest.buckets.emplace("logs", Bucket{.policy = json::Value::Object{{"b", 1}, {"B", "x"}}});
  manifest.functions.emplace("f", Function{.role = "r", .handler = {"s", "a"}, .max_instances = 0});
  EXPECT_EQ(
      manifest_body_text(manifest),
      R"({"buckets":{"logs":{"policy":{"B":"x","b":1}}},)"
      R"("functions":{"f":{"handler":{"attr":"a","source":"s"},"max_instances":0,"role":"r"}},)"
      R"("vms":{"web":{"nixconf":"n","ports":[80,443],"role":"r","vcpus":2}}})");
  // With no members gathered, the sort works on an empty range and the braces are written with
  // nothing between them.
  EXPECT_EQ(manifest_body_text(Manifest{}), "{}");
}

// Holds no expected text of its own: each case asks only that the direct writer and the value form
// agree, which makes it cheap to add inputs where the two might differ.
TEST(ManifestBodyText, EqualsTheCompactValueOnEdgeCases) {
  // 18446744073709551615 fits neither a signed 64-bit integer nor, exactly, a double, so a detour
  // through either type would change the digits.
  constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
  // The name goes with each manifest because one loop runs them all, and it is what tells a
  // failing case from the others.
  std::vector<std::pair<const char*, Manifest>> cases;
  {
    // Zeros and empty strings are mixed with ordinary numbers here, so both writers have to make
    // the same choice between keeping and leaving out a member. 4294967295 is the largest 32-bit
    // unsigned value and must survive widening to 64 bits.
    Manifest m;
    m.functions.emplace("f", Function{.role = "r",
                                      .nixconf = "",
                                      .handler = {"", ""},
                                      .memory_mib = 0,
                                      .vcpus = 4294967295u,
                                      .timeout_s = 3,
                                      .max_instances = 0,
                                      .idle_timeout_s = 5,
                                      .policy = json::Value::Array{}});
    // An empty policy object is something different from no policy, and the nested redrive record
    // sends the sink into a second record while the queue's members are being written.
    m.queues.emplace("q", Queue{.visibility_timeout_s = 0,
                                .retention_s = 1,
                                .max_message_bytes = 2,
                                .delay_s = 3,
                                .receive_wait_s = 4,
                                .redrive = Redrive{"dlq", 0},
                                .policy = json::Value::Object{}});
    m.tables.emplace("t", Table{.partition_key = {"id", KeyType::B},
                                .sort_key = KeyAttr{"at", KeyType::N},
                                .ttl_attribute = "",
                                .policy = json::Value(nullptr)});
    m.nixconfs.emplace(
        "n", NixConf{.description = "d", .source = "s", .attr = "a", .policy = json::Value(false)});
    m.secrets.emplace("s", Secret{.description = "x"});
    // The set hands its elements over as "", "a", "b", whatever order they are listed in, and the
    // empty name must still be written as an array element.
    m.roles.emplace("r", Role{.description = "d", .policies = {"b", "a", ""}});
    m.domains.emplace("d", Domain{.vm = "v", .port = 65535});
    m.disks.emplace("k", Disk{.size_gib = u64_max});
    m.vms.emplace(
        "v",
        Vm{.nixconf = "n", .role = "r", .memory_mib = 0, .disk = "", .state = VmState::Stopped});
    cases.emplace_back("every section, every optional member given", std::move(m));
  }
  {
    Manifest m;
    // Resource names and document keys in byte order: upper case before lower,
    // bytes past 0x7f after every ASCII one.
    m.secrets.emplace("\xc3\xa9", Secret{});
    // The names are added out of order on purpose. They have to come out as "Z" (0x5a), "a\x01"
    // (0x61 first) and then the accented one (0xc3 first), which holds only if bytes are compared
    // as unsigned. The control character also takes a resource name through the escaping of keys.
    m.secrets.emplace("Z", Secret{});
    m.secrets.emplace("a\x01", Secret{});
    // The document repeats the ordering check inside a free-form value and adds the empty key,
    // which sorts ahead of all others.
    m.guardrails.emplace(
        "g", Guardrail{.document = json::Value::Object{
                           {"\xc3\xa9", 1}, {"Z", -1}, {"a", 1.5}, {"", json::Value::Array{}}}});
    cases.emplace_back("byte order of names and keys", std::move(m));
  }
  {
    Manifest m;
    // The resource name itself needs escaping, not just the description. 0x1f is the last control
    // character below the space, and the emoji takes four bytes in UTF-8. Among the numbers are
    // the smallest signed 64-bit integer, negative zero and the smallest positive double. JSON has
    // no number for infinity, so what matters for it is only that both routes write the same
    // thing.
    m.policies.emplace(
        "p\"\\\n",
        Policy{.description = "a\nb\t\"\\\x01\x1f\x7f/ \U0001F600",
               .document = json::Value::Array{
                   json::Value(u64_max), json::Value(std::numeric_limits<std::int64_t>::min()),
                   json::Value(0.1), json::Value(-0.0), json::Value(1e300), json::Value(5e-324),
                   json::Value(std::numeric_limits<double>::infinity()), json::Value(true),
                   json::Value(nullptr), json::Value("\x00\x08\x0c")}});
    cases.emplace_back("escapes and numbers", std::move(m));
  }
  // EXPECT is used in the loop so that one failing case does not hide the result of those after
  // it.
  for (const auto& [name, manifest] : cases) {
    // The string is kept because its capacity is examined as well as its text, and a copy could
    // have a different capacity. If the measuring pass counted fewer bytes than the real one
    // writes, the second writer would have to grow and could end up with far more room than it
    // needs.
    const std::string body = manifest_body_text(manifest);
    EXPECT_EQ(body, reference_body(manifest)) << name;
    // Measured before it is written: allocated once, at its size.
    EXPECT_LT(body.capacity(), body.size() + 16) << name;
  }
}

// Combinations that nobody listed by hand are covered here. The seed is printed on failure so that
// the one manifest can be built again, and ASSERT stops at the first mismatch instead of repeating
// it for later seeds.
TEST(ManifestBodyText, EqualsTheCompactValueOnGeneratedManifests) {
  for (std::uint64_t seed = 0; seed < 400; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    ASSERT_EQ(manifest_body_text(manifest), reference_body(manifest)) << "seed " << seed;
  }
}

using Object = json::Value::Object;
using Array = json::Value::Array;

// The name becomes part of a test name, so it must be unique among the cases and made of letters
// and digits, without spaces.
struct ToValueCase {
  const char* name;
  Manifest manifest;
  // Object keys may be listed in any order here, since objects order them by key. Arrays keep the
  // order given, so the elements of a set must be listed ascending.
  json::Value expected;
};

// The resource is always called "web", so the expected value of a case built with this has to use
// the same name.
Manifest with_vm(Vm vm) {
  Manifest manifest;
  manifest.vms.emplace("web", std::move(vm));
  return manifest;
}

// Wraps one record in the two levels around it: section("vms", "web", r) is {"vms": {"web": r}}.
// It suits only manifests with a single resource, since any other section or name would have to
// appear in the expected value too.
json::Value section(const char* key, const char* name, json::Value record) {
  return Object{{key, Object{{name, std::move(record)}}}};
}

// Each block below has its own scope, which lets every case call its manifest `manifest` and move
// it into the list without a later case picking up what is left of it.
std::vector<ToValueCase> to_value_cases() {
  std::vector<ToValueCase> cases;
  cases.push_back({"EmptyManifest", Manifest{}, Object{}});

  // Only the configuration and the role are written. The unset numbers, the unset disk, the empty
  // port set and the default state all disappear, so a reader has to supply them again.
  cases.push_back({"VmWithDefaultsKeepsOnlyRequired", with_vm(Vm{.nixconf = "n", .role = "r"}),
                   section("vms", "web", Object{{"nixconf", "n"}, {"role", "r"}})});
  {
    Manifest manifest =
        with_vm(Vm{.nixconf = "web", .role = "web", .vcpus = 2, .ports = {443, 80}});
    manifest.buckets.emplace("logs", Bucket{});
    cases.push_back({"VmAndEmptyBucket", std::move(manifest),
                     Object{{"buckets", Object{{"logs", Object{}}}},
                            {"vms", Object{{"web", Object{{"nixconf", "web"},
                                                          {"ports", Array{80, 443}},
                                                          {"role", "web"},
                                                          {"vcpus", 2}}}}}}});
  }
  // The counterpart of the case before: values that look like nothing are all kept when given. A
  // vcpus of 0 and an empty disk name stay, and a set holding just port 0 is not an empty set. The
  // state is written by its lower-case name.
  cases.push_back({"VmEveryField",
                   with_vm(Vm{.nixconf = "n",
                              .role = "r",
                              .vcpus = 0,
                              .memory_mib = 4294967295u,
                              .disk = "",
                              .ports = {0},
                              .state = VmState::Stopped}),
                   section("vms", "web",
                           Object{{"nixconf", "n"},
                                  {"role", "r"},
                                  {"vcpus", 0},
                                  {"memory_mib", 4294967295u},
                                  {"disk", ""},
                                  {"ports", Array{0}},
                                  {"state", "stopped"}})});
  {
    // A null document is still a document and stays, while the empty description beside it goes.
    // The guardrail shows that a document is carried over with its negative number intact.
    Manifest manifest;
    manifest.policies.emplace("p", Policy{.description = "", .document = nullptr});
    manifest.guardrails.emplace(
        "g", Guardrail{.description = "d", .document = Object{{"b", 1}, {"a", -2}}});
    cases.push_back(
        {"PolicyDocumentsCopiedAndEmptyDescriptionLeftOut", std::move(manifest),
         Object{{"policies", Object{{"p", Object{{"document", nullptr}}}}},
                {"guardrails", Object{{"g", Object{{"description", "d"},
                                                   {"document", Object{{"a", -2}, {"b", 1}}}}}}}}});
  }
  {
    // An empty policy set is left out rather than written as [], so the first role is an empty
    // object. The second one's names turn from "x", "a" into "a", "x".
    Manifest manifest;
    manifest.roles.emplace("empty", Role{});
    manifest.roles.emplace("full", Role{.description = "x", .policies = {"x", "a"}});
    cases.push_back({"RolesWithAndWithoutMembers", std::move(manifest),
                     Object{{"roles", Object{{"empty", Object{}},
                                             {"full", Object{{"description", "x"},
                                                             {"policies", Array{"a", "x"}}}}}}}});
  }
  {
    // The nixconf keeps its policy although that object is empty, because it was given. The secret
    // has none given, so the member is absent.
    Manifest manifest;
    manifest.nixconfs.emplace(
        "c", NixConf{.description = "", .source = "./src", .attr = "a", .policy = Object{}});
    manifest.secrets.emplace("s", Secret{});
    cases.push_back(
        {"NixConfAndSecret", std::move(manifest),
         Object{{"nixconfs",
                 Object{{"c", Object{{"source", "./src"}, {"attr", "a"}, {"policy", Object{}}}}}},
                {"secrets", Object{{"s", Object{}}}}}});
  }
  {
    // The same optional numbers appear twice, once unset and once set to 0. If the writer tested
    // for zero instead of for presence, the two functions would differ only in their nixconf and
    // policy, and the limits given as 0 would be lost.
    Manifest manifest;
    manifest.functions.emplace("defaults", Function{.role = "r", .handler = {"s", "a"}});
    manifest.functions.emplace("zeros", Function{.role = "r",
                                                 .nixconf = "n",
                                                 .handler = {"s", "a"},
                                                 .memory_mib = 0,
                                                 .vcpus = 0,
                                                 .timeout_s = 0,
                                                 .max_instances = 0,
                                                 .idle_timeout_s = 0,
                                                 .policy = Array{}});
    cases.push_back(
        {"FunctionDefaultsLeftOutZerosKept", std::move(manifest),
         Object{{"functions",
                 Object{{"defaults", Object{{"role", "r"},
                                            {"handler", Object{{"source", "s"}, {"attr", "a"}}}}},
                        {"zeros", Object{{"role", "r"},
                                         {"nixconf", "n"},
                                         {"handler", Object{{"source", "s"}, {"attr", "a"}}},
                                         {"memory_mib", 0},
                                         {"vcpus", 0},
                                         {"timeout_s", 0},
                                         {"max_instances", 0},
                                         {"idle_timeout_s", 0},
                                         {"policy", Array{}}}}}}}});
  }
  {
    // Port and size are written even at zero, so a reader can tell a given 0 from a member that is
    // missing.
    Manifest manifest;
    manifest.domains.emplace("www", Domain{.vm = "web", .port = 0});
    manifest.disks.emplace("d", Disk{.size_gib = 0});
    cases.push_back({"ZeroPortAndSizeKept", std::move(manifest),
                     Object{{"domains", Object{{"www", Object{{"vm", "web"}, {"port", 0}}}}},
                            {"disks", Object{{"d", Object{{"size_gib", 0}}}}}}});
  }
  {
    // A policy can be any JSON value, here a plain string. The delay is 3 because a delay of 0
    // equals its default and would be left out, unlike the visibility timeout, which is kept at 0.
    Manifest manifest;
    manifest.queues.emplace("defaults", Queue{});
    manifest.queues.emplace("set", Queue{.visibility_timeout_s = 0,
                                         .retention_s = 1,
                                         .max_message_bytes = 2,
                                         .delay_s = 3,
                                         .receive_wait_s = 4,
                                         .redrive = Redrive{"dlq", 0},
                                         .policy = "p"});
    cases.push_back(
        {"Queues", std::move(manifest),
         Object{{"queues", Object{{"defaults", Object{}},
                                  {"set", Object{{"visibility_timeout_s", 0},
                                                 {"retention_s", 1},
                                                 {"max_message_bytes", 2},
                                                 {"delay_s", 3},
                                                 {"receive_wait_s", 4},
                                                 {"redrive", Object{{"dead_letter_queue", "dlq"},
                                                                    {"max_receive_count", 0}}},
                                                 {"policy", "p"}}}}}}});
  }
  {
    // Key attributes are nested records, written as objects with the type as its one-letter name.
    // The first table leaves out the sort key altogether instead of writing it as null.
    Manifest manifest;
    manifest.tables.emplace("plain", Table{.partition_key = {"id", KeyType::S}});
    manifest.tables.emplace("full", Table{.partition_key = {"id", KeyType::B},
                                          .sort_key = KeyAttr{"at", KeyType::N},
                                          .ttl_attribute = "ttl",
                                          .policy = 1.5});
    cases.push_back(
        {"Tables", std::move(manifest),
         Object{{"tables",
                 Object{{"plain", Object{{"partition_key", Object{{"name", "id"}, {"type", "S"}}}}},
                        {"full", Object{{"partition_key", Object{{"name", "id"}, {"type", "B"}}},
                                        {"sort_key", Object{{"name", "at"}, {"type", "N"}}},
                                        {"ttl_attribute", "ttl"},
                                        {"policy", 1.5}}}}}}});
  }
  return cases;
}

// Needs no members of its own: it only gives the parameterized test below its case type.
class ManifestToValue : public testing::TestWithParam<ToValueCase> {};

// Compares values and not text, so spacing and escaping play no part in a failure here.
TEST_P(ManifestToValue, BuildsTheWrittenMembers) {
  EXPECT_EQ(manifest_to_value(GetParam().manifest), GetParam().expected);
}

// The last argument replaces the default index with the case's name, giving for example
// Cases/ManifestToValue.BuildsTheWrittenMembers/EmptyManifest, which can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Cases, ManifestToValue, testing::ValuesIn(to_value_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Shared by the four round trip tests, so they run over the same seeds and a seed that fails in
// one can be compared in the others.
constexpr std::uint64_t seeds = 400;

// Undoes saved_form: it walks the outer object and hands the reader to manifest_from_json_text at
// the member's value, so the manifest is read straight from the text without a JSON value in
// between. Errors come back to the caller as the result. The key's name is not compared, which is
// enough for text that saved_form wrote with its one member.
std::expected<Manifest, json::Error> read_saved_form(std::string_view text) {
  json::TextReader reader(text);
  std::optional<Manifest> manifest;
  TRY(reader.peek_value());
  auto read = reader.read_object([&](json::Members& members) -> std::expected<void, json::Error> {
    // Both conditions are needed: `key` must be true before `*key` may be looked at, and an empty
    // `*key` ends the loop.
    for (auto key = members.next_key(); key && *key; key = members.next_key()) {
      // The colon has to be consumed before the value, because the manifest reader takes over at
      // the reader's current position.
      if (auto colon = members.colon(); !colon) return colon;
      auto read_manifest = manifest_from_json_text(reader);
      TRY(read_manifest);
      manifest = std::move(*read_manifest);
    }
    return {};
  });
  TRY(read);
  TRY(reader.finish());
  // The move lets value_or take the manifest out of the optional instead of copying it. An outer
  // object without members gives an empty manifest.
  return std::move(manifest).value_or(Manifest{});
}

// The success check comes first because the later lines dereference the result. Equality shows
// that nothing was lost, and writing once more shows that a manifest built by the reader gives
// exactly the same text as the original.
TEST(ManifestRoundTrip, PrettyTextReadsBackEqualAndWritesAgainTheSame) {
  for (std::uint64_t seed = 0; seed < seeds; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    const std::string text = saved_form(manifest);
    auto read = read_saved_form(text);
    ASSERT_TRUE(read.has_value()) << "seed " << seed << ": " << read.error().text();
    ASSERT_EQ(*read, manifest) << "seed " << seed;
    ASSERT_EQ(saved_form(*read), text) << "seed " << seed;
  }
}

// Leaves text out altogether, so a failure here points at the conversion to or from a value and
// not at the writer or the parser.
TEST(ManifestRoundTrip, ValueReadsBackEqual) {
  for (std::uint64_t seed = 0; seed < seeds; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    auto read = manifest_from_value(manifest_to_value(manifest));
    ASSERT_TRUE(read.has_value()) << "seed " << seed << ": " << read.error().text();
    ASSERT_EQ(*read, manifest) << "seed " << seed;
  }
}

// The request body path: the value written compactly, parsed as an answer would be.
TEST(ManifestRoundTrip, CompactTextOfTheValueReadsBackEqual) {
  for (std::uint64_t seed = 0; seed < seeds; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    // The body is made from the value form on purpose. That manifest_body_text gives the same
    // bytes is tested separately above, so the two tests together cover what is sent.
    const std::string body = json::to_compact_text(manifest_to_value(manifest));
    auto value = json::parse(body);
    ASSERT_TRUE(value.has_value()) << "seed " << seed << ": " << value.error().text();
    auto read = manifest_from_value(std::move(*value));
    ASSERT_TRUE(read.has_value()) << "seed " << seed << ": " << read.error().text();
    ASSERT_EQ(*read, manifest) << "seed " << seed;
  }
}

// The pretty form keeps declaration order and the value form orders by key, so their texts cannot
// be compared directly. Parsing the pretty text removes that difference and leaves only the
// members and their values.
TEST(ManifestRoundTrip, BothFormsCarryTheSameMembers) {
  for (std::uint64_t seed = 0; seed < seeds; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    auto pretty = json::parse(saved_form(manifest));
    ASSERT_TRUE(pretty.has_value()) << "seed " << seed << ": " << pretty.error().text();
    // Dereferencing the lookup relies on saved_form writing the "manifest" key even when the
    // manifest is empty.
    ASSERT_EQ(*pretty->find("manifest"), manifest_to_value(manifest)) << "seed " << seed;
  }
}

}  // namespace
}  // namespace tarnhold
