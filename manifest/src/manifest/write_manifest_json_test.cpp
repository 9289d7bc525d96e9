/*
 * Checks the two texts a manifest is written as: the indented form of a saved plan and the compact
 * request body. Tests of the first build small manifests by hand, pass them through saved_form and
 * compare the result with lines spelled out through manifest_lines. Tests of the second compare
 * manifest_body_text with literal text or with reference_body, which goes through a JSON value
 * instead of writing straight from the records. The saved form keeps declaration order while the
 * body sorts keys by bytes, so several manifests are chosen to make the two orders differ.
 */
#include "manifest/write_manifest_json.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/manifest_generator.hpp"
#include "manifest/manifest_to_value.hpp"

namespace tarnhold {
namespace {

// The manifest as the saved plan file holds it, as the "manifest" member.
std::string saved_form(const Manifest& manifest) {
  json::PrettyWriter writer;
  writer.begin_object();
  writer.key("manifest");
  write_manifest_json(manifest, writer);
  writer.end_object();
  return writer.take();
}

// Puts the given lines between the braces of the outer object. One line holding "manifest": {}
// with its two-space indent gives the same text as the empty manifest test expects. The lines
// carry their own indentation and commas.
std::string manifest_lines(std::initializer_list<const char*> lines) {
  std::string text = "{\n";
  // Every line ends with a newline, so the closing brace stands on its own line, and nothing
  // follows it.
  for (const char* line : lines) (text += line) += '\n';
  return text + "}";
}

TEST(WriteManifestJson, EmptyManifestIsAnEmptyObjectOnItsKeyLine) {
  // Empty sections are skipped, so the manifest has no members and its braces close on the line of
  // the key.
  EXPECT_EQ(saved_form(Manifest{}), "{\n  \"manifest\": {}\n}");
}

TEST(WriteManifestJson, LaysOutSectionsAndRecordsInDeclarationOrder) {
  Manifest manifest;
  // The ports are held in a set, so 443 and 80 come out as 80 and 443. Members not given here,
  // such as memory_mib and disk, must not appear.
  manifest.vms.emplace("web", Vm{.nixconf = "web", .role = "web", .vcpus = 2, .ports = {443, 80}});
  // A bucket with nothing but defaults is still written as an empty object, because a section is
  // skipped for holding no resource, not for holding empty records. Byte order would put "buckets"
  // before "vms"; declaration order puts it after.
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

TEST(WriteManifestJson, FunctionMembersKeepDeclarationOrderWhereValuesSortByKey) {
  Manifest manifest;
  // The policy is a JSON value and its object orders by key, so "b" and "a" are written as "a" and
  // "b", while the record around it keeps role, nixconf, handler and so on as declared. A
  // max_instances of 0 is written too: the writer compares with the default or asks whether an
  // optional is present, and zero has no special meaning.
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

TEST(WriteManifestJson, DefaultsLeftOutAndNonDefaultsKept) {
  Manifest manifest;
  // The empty description equals its default and is left out. The document is required, so it is
  // written even as null; without it the text could not be read back.
  manifest.policies.emplace("p", Policy{.description = "", .document = nullptr});
  // Required numbers are written at zero as well, here the port and below the disk size.
  manifest.domains.emplace("www", Domain{.vm = "w", .port = 0});
  manifest.disks.emplace("d", Disk{.size_gib = 0});
  // delay_s is given at its default and vanishes, while the redrive is present and keeps its
  // required max_receive_count of 0.
  manifest.queues.emplace("q", Queue{.delay_s = 0, .redrive = Redrive{"dlq", 0}});
  manifest.tables.emplace(
      "t", Table{.partition_key = {"id", KeyType::S}, .sort_key = KeyAttr{"at", KeyType::N}});
  // An empty disk is written although an empty description is not: the rule is whether the value
  // differs from what a reader would fill in, not whether the text is empty.
  manifest.vms.emplace("v", Vm{.nixconf = "n", .role = "r", .disk = "", .state = VmState::Stopped});
  // The virtual machine was added last but comes second, after the policies, since sections follow
  // the field list and not the order of insertion.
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
  // The line with the secret's name is an ordinary literal because it needs the real bytes; a raw
  // literal would keep the backslashes as text.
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
  // The value's objects order themselves by key, so this text checks the sorting that the direct
  // writer does on its own.
  return json::to_compact_text(manifest_to_value(manifest));
}

TEST(ManifestBodyText, SortsKeysAtEveryLevel) {
  Manifest manifest;
  manifest.vms.emplace("web", Vm{.nixconf = "n", .role = "r", .vcpus = 2, .ports = {443, 80}});
  manifest.buckets.emplace("logs", Bucket{.policy = json::Value::Object{{"b", 1}, {"B", "x"}}});
  // The nested handler is sorted by itself: source and attr are declared in that order and come
  // out as attr, source.
  manifest.functions.emplace("f", Function{.role = "r", .handler = {"s", "a"}, .max_instances = 0});
  // The order has several origins: sections and record members are sorted by the writer, resource
  // names by their section, and document keys by the JSON value. "B" (0x42) therefore precedes "b"
  // (0x62) in the policy.
  EXPECT_EQ(
      manifest_body_text(manifest),
      R"({"buckets":{"logs":{"policy":{"B":"x","b":1}}},)"
      R"("functions":{"f":{"handler":{"attr":"a","source":"s"},"max_instances":0,"role":"r"}},)"
      R"("vms":{"web":{"nixconf":"n","ports":[80,443],"role":"r","vcpus":2}}})");
  // An empty manifest still makes a complete JSON object, not an empty text.
  EXPECT_EQ(manifest_body_text(Manifest{}), "{}");
}

TEST(ManifestBodyText, EqualsTheCompactValueOnEdgeCases) {
  // This is 18446744073709551615, beyond a signed 64-bit integer and beyond what a double holds
  // exactly, so a detour through either type would change the digits.
  constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
  // The text beside each manifest names the case in a failure message.
  std::vector<std::pair<const char*, Manifest>> cases;
  {
    Manifest m;
    // Empty texts, zeros and an empty array are all given on purpose: a writer that took them for
    // absent would drop members that the reference keeps. The vcpus value is the largest 32-bit
    // unsigned number.
    m.functions.emplace("f", Function{.role = "r",
                                      .nixconf = "",
                                      .handler = {"", ""},
                                      .memory_mib = 0,
                                      .vcpus = 4294967295u,
                                      .timeout_s = 3,
                                      .max_instances = 0,
                                      .idle_timeout_s = 5,
                                      .policy = json::Value::Array{}});
    m.queues.emplace("q", Queue{.visibility_timeout_s = 0,
                                .retention_s = 1,
                                .max_message_bytes = 2,
                                .delay_s = 3,
                                .receive_wait_s = 4,
                                .redrive = Redrive{"dlq", 0},
                                .policy = json::Value::Object{}});
    // The policy here is a JSON null and in the nixconf below a false, values easily mistaken for
    // no policy; both ways of writing must treat them alike.
    m.tables.emplace("t", Table{.partition_key = {"id", KeyType::B},
                                .sort_key = KeyAttr{"at", KeyType::N},
                                .ttl_attribute = "",
                                .policy = json::Value(nullptr)});
    m.nixconfs.emplace(
        "n", NixConf{.description = "d", .source = "s", .attr = "a", .policy = json::Value(false)});
    m.secrets.emplace("s", Secret{.description = "x"});
    // The set orders these as the empty text, "a", "b", and the empty one remains an element of
    // the array.
    m.roles.emplace("r", Role{.description = "d", .policies = {"b", "a", ""}});
    m.domains.emplace("d", Domain{.vm = "v", .port = 65535});
    m.disks.emplace("k", Disk{.size_gib = u64_max});
    m.vms.emplace(
        "v",
        Vm{.nixconf = "n", .role = "r", .memory_mib = 0, .disk = "", .state = VmState::Stopped});
    // Each block builds its own manifest and moves it into the list, so a moved-from one is never
    // filled again.
    cases.emplace_back("every section, every optional member given", std::move(m));
  }
  {
    Manifest m;
    // Resource names and document keys in byte order: upper case before lower,
    // bytes past 0x7f after every ASCII one.
    m.secrets.emplace("\xc3\xa9", Secret{});
    m.secrets.emplace("Z", Secret{});
    // A control character in a name checks that keys are escaped as values are.
    m.secrets.emplace("a\x01", Secret{});
    // The keys are given out of order and must come out as the empty key, "Z", "a" and then the
    // two-byte character.
    m.guardrails.emplace(
        "g", Guardrail{.document = json::Value::Object{
                           {"\xc3\xa9", 1}, {"Z", -1}, {"a", 1.5}, {"", json::Value::Array{}}}});
    cases.emplace_back("byte order of names and keys", std::move(m));
  }
  {
    Manifest m;
    // The name needs escaping for its quote, backslash and newline. The description sets 0x1F, the
    // last control character below the space, beside 0x7F, a slash and a four-byte character. The
    // numbers run to the limits of 64-bit integers and of doubles, down to the smallest, 5e-324,
    // and include negative zero. Infinity has no JSON number form, so for it the test shows just
    // that both ways of writing agree.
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
  for (const auto& [name, manifest] : cases) {
    const std::string body = manifest_body_text(manifest);
    // A mismatch does not end the loop, so the remaining cases are still reported.
    EXPECT_EQ(body, reference_body(manifest)) << name;
    // Measured before it is written: allocated once, at its size.
    EXPECT_LT(body.capacity(), body.size() + 16) << name;
  }
}

TEST(ManifestBodyText, EqualsTheCompactValueOnGeneratedManifests) {
  for (std::uint64_t seed = 0; seed < 400; ++seed) {
    const Manifest manifest = ManifestGenerator(seed).manifest();
    // Unlike the loop over the named cases, this one stops at the first mismatch, and the seed in
    // the message tells which manifest to generate again.
    ASSERT_EQ(manifest_body_text(manifest), reference_body(manifest)) << "seed " << seed;
  }
}

}  // namespace
}  // namespace tarnhold
