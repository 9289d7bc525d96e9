/*
 * Writes a manifest as nested JSON objects: section, then resource name, then record. PrettySink
 * connects write_members to the writer, and the two call each other for nested records: record,
 * write_members, member, write and back to record.
 */
#include "manifest/write_manifest_json.hpp"

#include <concepts>
#include <string_view>
#include <type_traits>

#include "manifest/record_info.hpp"
#include "manifest/record_members.hpp"

namespace tarnhold {
namespace {

class PrettySink {
 public:
  explicit PrettySink(json::PrettyWriter& writer) : writer_(writer) {}

  template <class Member>
  void member(std::string_view key, const Member& value) {
    writer_.key(key);
    write(value);
  }

  template <class Record>
  void record(const Record& record) {
    writer_.begin_object();
    write_members(record, *this);
    writer_.end_object();
  }

 private:
  void write(const std::string& text) { writer_.string(text); }
  template <std::unsigned_integral Number>
  void write(Number number) {
    // Braces reject a narrowing conversion, so a type wider than 64 bits would not compile.
    writer_.integer(std::uint64_t{number});
  }
  void write(VmState state) { writer_.string(vm_state_name(state)); }
  void write(KeyType type) { writer_.string(key_type_name(type)); }
  void write(const json::Value& document) { writer_.value(document); }
  template <class Element>
  void write(const std::set<Element>& set) {
    writer_.begin_array();
    // A set iterates in ascending order, so ports given as {443, 80} come out as 80, 443.
    for (const Element& element : set) write(element);
    writer_.end_array();
  }
  template <ManifestRecord Record>
  void write(const Record& nested) {
    record(nested);
  }

  json::PrettyWriter& writer_;
};

}  // namespace

void write_manifest_json(const Manifest& manifest, json::PrettyWriter& writer) {
  PrettySink sink(writer);
  writer.begin_object();
  for_each_section(manifest, [&](std::string_view name, const auto& section) {
    // Leaves just this call of the lambda; the next section is still visited. The key must not be
    // written before this check.
    if (section.empty()) return;
    writer.key(name);
    writer.begin_object();
    for (const auto& [resource, record] : section) {
      writer.key(resource);
      sink.record(record);
    }
    writer.end_object();
  });
  writer.end_object();
}

}  // namespace tarnhold
