/*
 * Pins the exact YAML text that write_manifest_yaml gives for manifests built in memory. Each test
 * fills a few of the Manifest's maps and compares the whole output as one string, so section
 * order, indentation, quoting and left-out fields are held at once. A deliberate change of the
 * format therefore has to be repeated in the expected strings. The text is not parsed back here.
 */
#include "project/manifest_yaml_write.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnhold {
namespace {

TEST(WriteManifestYaml, ExampleProject) {
  Manifest m;
  // Given as Effect, Action, Resource but expected as Action, Effect, Resource: object keys come
  // out sorted, and so does Statement before Version below.
  json::Value::Object statement{
      {"Effect", "Allow"}, {"Action", json::Value::Array{"logs:Get*"}}, {"Resource", "*"}};
  m.policies["read-logs"] = Policy{
      "Reads logs",
      json::Value::Object{{"Version", "2012-10-17"}, {"Statement", json::Value::Array{statement}}}};
  m.roles["web"] = Role{"", {"read-logs"}};
  Vm vm;
  vm.nixconf = "web";
  vm.role = "web";
  // Given out of order on purpose; the text must list 80 before 443.
  vm.ports = {443, 80};
  vm.state = VmState::Stopped;
  m.vms["web"] = vm;
  // With nothing to write, the entry still needs its name, so it becomes `assets: {}`.
  m.buckets["assets"] = Bucket{};
  m.tables["users"] = Table{KeyAttr{"id", KeyType::S}, KeyAttr{"at", KeyType::N}, {}, {}};
  EXPECT_EQ(write_manifest_yaml(m),
            "policies:\n"
            "  read-logs:\n"
            "    description: Reads logs\n"
            "    document:\n"
            "      Statement:\n"
            "      - Action:\n"
            "        - logs:Get*\n"
            "        Effect: Allow\n"
            "        Resource: '*'\n"
            "      Version: 2012-10-17\n"
            "roles:\n"
            "  web:\n"
            "    policies:\n"
            "    - read-logs\n"
            "vms:\n"
            "  web:\n"
            "    nixconf: web\n"
            "    role: web\n"
            "    ports:\n"
            "    - 80\n"
            "    - 443\n"
            "    state: stopped\n"
            "buckets:\n"
            "  assets: {}\n"
            "tables:\n"
            "  users:\n"
            "    partition_key:\n"
            "      name: id\n"
            "      type: S\n"
            "    sort_key:\n"
            "      name: at\n"
            "      type: N\n");
}

TEST(WriteManifestYaml, EmptyManifest) {
  EXPECT_EQ(write_manifest_yaml(Manifest{}), "{}\n");
}

TEST(WriteManifestYaml, DefaultsAreLeftOut) {
  Manifest m;
  m.vms["web"] = Vm{.nixconf = "n", .role = "r"};
  m.vms["big"] = Vm{.nixconf = "n", .role = "r", .vcpus = 2};
  m.queues["q"] = Queue{};
  // A zero that was set is not a default: max_instances, the domain's port and the disk's size_gib
  // must all appear as 0.
  m.functions["f"] = Function{.role = "r", .handler = {"s", "a"}, .max_instances = 0};
  m.domains["d"] = Domain{"web", 0};
  m.disks["z"] = Disk{0};
  // The empty description is dropped, but a null document is still written as `document: null`.
  m.policies["p"] = Policy{"", nullptr};
  m.roles["r"] = Role{};
  EXPECT_EQ(write_manifest_yaml(m),
            "policies:\n  p:\n    document: null\n"
            "roles:\n  r: {}\n"
            "vms:\n  big:\n    nixconf: n\n    role: r\n    vcpus: 2\n"
            "  web:\n    nixconf: n\n    role: r\n"
            "domains:\n  d:\n    vm: web\n    port: 0\n"
            "functions:\n  f:\n    role: r\n    handler:\n      source: s\n      attr: a\n"
            "    max_instances: 0\n"
            "disks:\n  z:\n    size_gib: 0\n"
            "queues:\n  q: {}\n");
}

TEST(WriteManifestYaml, PolicyDocumentValues) {
  Manifest m;
  m.secrets["a"] = Secret{"", json::Value(json::Value::Object{})};
  // A string that would read back as a boolean has to be quoted.
  m.secrets["b"] = Secret{"", json::Value("true")};
  // The key is quoted because a bare ! starts a YAML tag. Doubles must stay recognisable as such:
  // 1.0 keeps its fraction and -0.0 its sign. 18446744073709551615 is 2^64 - 1, which neither a
  // signed 64-bit integer nor a double holds exactly.
  m.secrets["c"] = Secret{
      "",
      json::Value(json::Value::Object{
          {"!tag", json::Value::Array{}},
          {"f", json::Value::Array{1.0, 1e16, 1.5e-7, -0.0, 0.001}},
          {"n", json::Value::Array{-5, std::uint64_t{18446744073709551615u}, false, nullptr}}})};
  // The line feed forces a block scalar; it is `|-` because the text does not end in a line feed.
  m.secrets["d"] = Secret{"First line\nsecond line", json::Value(12.5)};
  EXPECT_EQ(write_manifest_yaml(m),
            "secrets:\n"
            "  a:\n    policy: {}\n"
            "  b:\n    policy: 'true'\n"
            "  c:\n    policy:\n      '!tag': []\n"
            "      f:\n      - 1.0\n      - 1e16\n      - 1.5e-7\n      - -0.0\n      - 0.001\n"
            "      n:\n      - -5\n      - 18446744073709551615\n      - false\n      - null\n"
            "  d:\n    description: |-\n      First line\n      second line\n    policy: 12.5\n");
}

TEST(WriteManifestYaml, ResourceNamesKeepTheirOrderAndForm) {
  Manifest m;
  // Names sort by byte, so the empty one is first and B precedes a. The 129-byte name needs the
  // explicit `? ` key form.
  for (std::string name : {std::string("b"), std::string("B"), std::string("a"), std::string(),
                           std::string(129, 'n')}) {
    m.buckets[name] = Bucket{};
  }
  EXPECT_EQ(write_manifest_yaml(m), "buckets:\n  '': {}\n  B: {}\n  a: {}\n  b: {}\n  ? " +
                                        std::string(129, 'n') + "\n  : {}\n");
}

}  // namespace
}  // namespace tarnhold
