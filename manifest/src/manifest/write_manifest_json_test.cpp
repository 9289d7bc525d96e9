/*
 * Checks the exact text of written manifests, including indentation, order and omitted members.
 * The tests build a Manifest in memory, pass it through saved_form and compare the result with
 * lines assembled by manifest_lines. Expected lines are indented by two spaces per level, starting
 * inside the outer object that saved_form adds.
 */
#include "manifest/write_manifest_json.hpp"

#include <gtest/gtest.h>

namespace tarnhold {
namespace {

// The manifest as the saved plan file holds it, as the "manifest" member.
std::string saved_form(const Manifest& manifest) {
  // The outer object is needed because write_manifest_json writes a value and no key of its own.
  // The key must come directly before that call, and the object must be closed before take() hands
  // over the text.
  json::PrettyWriter writer;
  writer.begin_object();
  writer.key("manifest");
  write_manifest_json(manifest, writer);
  writer.end_object();
  return writer.take();
}

std::string manifest_lines(std::initializer_list<const char*> lines) {
  std::string text = "{\n";
  // The parentheses make both appends act on text. Without them, += groups from the right and '\n'
  // would advance the pointer line instead of adding a newline. The closing brace gets no newline
  // after it, matching the writer's output.
  for (const char* line : lines) (text += line) += '\n';
  return text + "}";
}

// With nothing in any section, the writer's object is opened and closed without a member, and the
// braces stay together as {} instead of spreading over two lines.
TEST(WriteManifestJson, EmptyManifestIsAnEmptyObjectOnItsKeyLine) {
  EXPECT_EQ(saved_form(Manifest{}), "{\n  \"manifest\": {}\n}");
}

TEST(WriteManifestJson, LaysOutSectionsAndRecordsInDeclarationOrder) {
  Manifest manifest;
  // The ports are given in descending order on purpose: the output lists 80 before 443 because the
  // set sorts them. memory_mib and state keep their defaults and so do not appear, while vcpus = 2
  // does.
  manifest.vms.emplace("web", Vm{.nixconf = "web", .role = "web", .vcpus = 2, .ports = {443, 80}});
  // A bucket without a policy has no members to write, but its section is not empty, so the
  // resource still shows up as "logs": {}.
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

// Two orders meet in one record. The function's own members follow their declaration, so role
// precedes handler, while the policy is a JSON object whose members sort by key: b is inserted
// first, yet a is written first.
TEST(WriteManifestJson, FunctionMembersKeepDeclarationOrderWhereValuesSortByKey) {
  Manifest manifest;
  // Gives all nine members a value that gets written, so the whole order is visible. max_instances
  // = 0 shows that zero is not treated as unset. The handler becomes a nested object with source
  // and attr.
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

// Separates values that look empty from values that are left out. The empty description disappears
// because it equals the default, but the null document stays because a policy's document is
// written unconditionally.
TEST(WriteManifestJson, DefaultsLeftOutAndNonDefaultsKept) {
  Manifest manifest;
  manifest.policies.emplace("p", Policy{.description = "", .document = nullptr});
  // Inserted before the vm, yet written after it, because sections follow their declaration and
  // not the order of insertion.
  manifest.domains.emplace("www", Domain{.vm = "w", .port = 0});
  manifest.disks.emplace("d", Disk{.size_gib = 0});
  // Two zeros with different outcomes: delay_s = 0 is the default and is dropped, while
  // max_receive_count = 0 has no default and is kept inside redrive.
  manifest.queues.emplace("q", Queue{.delay_s = 0, .redrive = Redrive{"dlq", 0}});
  manifest.tables.emplace(
      "t", Table{.partition_key = {"id", KeyType::S}, .sort_key = KeyAttr{"at", KeyType::N}});
  // The optional disk holds "", which counts as present and is written. The state differs from the
  // default and appears by its name, "stopped".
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
  // An empty array is a present policy, so it is written as [] and not left out.
  manifest.secrets.emplace("caf\xc3\xa9/\x7f",
                           Secret{.description = "a\nb\t\"\\\x01", .policy = json::Value::Array{}});
  // The line with the resource name is an ordinary literal because a raw one would not turn \xc3
  // into a byte. The description line is raw because it expects the backslashes themselves.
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

}  // namespace
}  // namespace tarnhold
