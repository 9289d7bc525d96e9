/*
 * Sends one manifest through three writers, takes each result back through its reader and compares
 * it with the original. Two of the checks go through text, the third only through a JSON value.
 * None uses another's result, and the first failure ends the process.
 */
#include "fuzz/support/manifest_round_trips.hpp"

#include <string>

#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/identical_values.hpp"
#include "json/text_reader.hpp"
#include "json/write.hpp"
#include "manifest/manifest_json_read.hpp"
#include "manifest/manifest_json_write.hpp"
#include "project/manifest_yaml_read.hpp"
#include "project/manifest_yaml_write.hpp"

namespace tarnhold {
namespace {

// Equal records, and numbers in policy documents equal to the bit.
bool same_manifest(const Manifest& a, const Manifest& b) {
  // A plain == on floating-point numbers takes -0.0 for 0.0, so the bits are compared through the
  // JSON values as well.
  return a == b && json::identical(manifest_to_value(a), manifest_to_value(b));
}

void check_yaml(const Manifest& manifest) {
  std::string written = write_manifest_yaml(manifest);
  auto read = manifest_from_yaml(written);
  // fuzz_failure does not return, so the lines below can use *read.
  if (!read) fuzz_failure("the written YAML does not read back: " + read.error().text);
  fuzz_require(same_manifest(*read, manifest), "the written YAML reads back as another manifest");
  // Compares the texts themselves, which shows a difference that two equal manifests would hide.
  fuzz_require(write_manifest_yaml(*read) == written, "writing the YAML again changes it");
}

void check_json_text(const Manifest& manifest) {
  json::PrettyWriter writer;
  write_manifest_json(manifest, writer);
  json::TextReader reader(writer.text());
  auto read = manifest_from_json_text(reader);
  if (!read) fuzz_failure("the written JSON does not read back: " + read.error().text());
  // Having read a manifest says nothing about what follows it, so the end of the text is checked
  // separately.
  auto end = reader.finish();
  if (!end) fuzz_failure("the written JSON has more after the manifest: " + end.error().text());
  fuzz_require(same_manifest(*read, manifest), "the written JSON reads back as another manifest");
}

void check_json_value(const Manifest& manifest) {
  auto read = manifest_from_value(manifest_to_value(manifest));
  if (!read) fuzz_failure("the manifest's JSON value does not read back: " + read.error().text());
  fuzz_require(same_manifest(*read, manifest),
               "the manifest's JSON value reads back as another manifest");
}

}  // namespace

void check_manifest_round_trips(const Manifest& manifest) {
  check_yaml(manifest);
  check_json_text(manifest);
  check_json_value(manifest);
}

}  // namespace tarnhold
