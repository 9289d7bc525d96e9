/*
 * Compares manifest_to_value with JSON values written out by hand, one named case for each
 * situation. Together the cases fix which members appear: required ones in every case, others only
 * when they differ from their default, and a section only when it holds a resource. Because zero,
 * empty text and empty containers are often real settings and not defaults, several cases check
 * that they survive.
 */
#include "manifest/manifest_to_value.hpp"

#include <gtest/gtest.h>

namespace tarnhold {
namespace {

using Object = json::Value::Object;
using Array = json::Value::Array;

// The name becomes part of the test's name, so it must be unique among the cases and hold only
// letters, digits and underscores, as GoogleTest requires.
struct ToValueCase {
  const char* name;
  Manifest manifest;
  json::Value expected;
};

Manifest with_vm(Vm vm) {
  Manifest manifest;
  manifest.vms.emplace("web", std::move(vm));
  return manifest;
}

// Wraps a record in its resource name and section key: "vms", "web" and a record r give {"vms":
// {"web": r}}. It suits only cases with a single resource, since the result has just one section.
json::Value section(const char* key, const char* name, json::Value record) {
  return Object{{key, Object{{name, std::move(record)}}}};
}

std::vector<ToValueCase> to_value_cases() {
  std::vector<ToValueCase> cases;
  // Sections without resources leave no empty objects behind, so the whole value is {}.
  cases.push_back({"EmptyManifest", Manifest{}, Object{}});

  // The fields not set here, such as vcpus, ports and state, keep their defaults and must be
  // missing from the result.
  cases.push_back({"VmWithDefaultsKeepsOnlyRequired", with_vm(Vm{.nixconf = "n", .role = "r"}),
                   section("vms", "web", Object{{"nixconf", "n"}, {"role", "r"}})});
  {
    Manifest manifest =
        with_vm(Vm{.nixconf = "web", .role = "web", .vcpus = 2, .ports = {443, 80}});
    // A bucket with nothing set still has to show up as "logs": {}, because its name alone
    // declares the resource. Only a section with no entries is dropped.
    manifest.buckets.emplace("logs", Bucket{});
    cases.push_back({"VmAndEmptyBucket", std::move(manifest),
                     Object{{"buckets", Object{{"logs", Object{}}}},
                            {"vms", Object{{"web", Object{{"nixconf", "web"},
                                                          {"ports", Array{80, 443}},
                                                          {"role", "web"},
                                                          {"vcpus", 2}}}}}}});
  }
  // Each value here differs from the field's default, including the zero vcpus and the empty disk
  // name, so all seven members are written. 4294967295 is the largest 32-bit unsigned number and
  // must come through without turning negative.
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
    Manifest manifest;
    // The document is written even when it is JSON null, since null is a policy value and not a
    // sign of absence. The empty description equals its default and disappears, unlike the empty
    // disk name in the case before.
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
    Manifest manifest;
    manifest.roles.emplace("empty", Role{});
    // The policy names are given as x, a and expected as a, x, because the set sorts them. The
    // role beside it has no required member and becomes an empty object.
    manifest.roles.emplace("full", Role{.description = "x", .policies = {"x", "a"}});
    cases.push_back({"RolesWithAndWithoutMembers", std::move(manifest),
                     Object{{"roles", Object{{"empty", Object{}},
                                             {"full", Object{{"description", "x"},
                                                             {"policies", Array{"a", "x"}}}}}}}});
  }
  {
    Manifest manifest;
    // An empty object as policy differs from having no policy, so it is kept while the empty
    // description is dropped.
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
    Manifest manifest;
    manifest.functions.emplace("defaults", Function{.role = "r", .handler = {"s", "a"}});
    // Zero is not the default of these numbers, so leaving it out would make a reader fill in
    // another value. The "defaults" entry shows the other side: with only role and handler given,
    // nothing else is written. An empty array likewise counts as a policy that was set.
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
    Manifest manifest;
    // Port and size are required, so they are written without regard to their value; zero must not
    // be taken for unset.
    manifest.domains.emplace("www", Domain{.vm = "web", .port = 0});
    manifest.disks.emplace("d", Disk{.size_gib = 0});
    cases.push_back({"ZeroPortAndSizeKept", std::move(manifest),
                     Object{{"domains", Object{{"www", Object{{"vm", "web"}, {"port", 0}}}}},
                            {"disks", Object{{"d", Object{{"size_gib", 0}}}}}}});
  }
  {
    Manifest manifest;
    manifest.queues.emplace("defaults", Queue{});
    // The five numbers run from 0 to 4, all different, so two members swapped by mistake would
    // show up in the comparison. The redrive is optional as a whole, but once present it writes
    // both its members, even with a count of 0.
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
    Manifest manifest;
    manifest.tables.emplace("plain", Table{.partition_key = {"id", KeyType::S}});
    // Key types appear by name, and the three enumerators S, N and B are all used across the two
    // tables. The optional sort key becomes a nested object of the same shape as the partition
    // key. The policy here is a bare floating-point number, since a document may be any JSON
    // value.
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

class ManifestToValue : public testing::TestWithParam<ToValueCase> {};

TEST_P(ManifestToValue, BuildsTheWrittenMembers) {
  // The expected values are built from plain int literals while the manifest's numbers are
  // unsigned, so this needs numbers of equal value to compare equal whichever integer type they
  // came from.
  EXPECT_EQ(manifest_to_value(GetParam().manifest), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestToValue, testing::ValuesIn(to_value_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnhold
