/*
 * Builds the JSON value of a manifest by walking its sections and records. For each record a
 * ValueSink receives the members that write_members chooses to write, and its overloads turn each
 * into a JSON value; nested records come back through record_to_value with a fresh object and
 * sink.
 */
#include "manifest/manifest_to_value.hpp"

#include <concepts>
#include <string_view>
#include <type_traits>

#include "manifest/record_info.hpp"
#include "manifest/record_members.hpp"

namespace tarnhold {
namespace {

class ValueSink {
 public:
  explicit ValueSink(json::Value::Object& object) : object_(object) {}

  void member(std::string_view key, const std::string& text) { put(key, json::Value(text)); }
  template <std::unsigned_integral Number>
  void member(std::string_view key, Number number) {
    put(key, json::Value(number));
  }
  void member(std::string_view key, VmState state) {
    put(key, json::Value(std::string(vm_state_name(state))));
  }
  void member(std::string_view key, KeyType type) {
    put(key, json::Value(std::string(key_type_name(type))));
  }
  void member(std::string_view key, const json::Value& document) { put(key, document); }

  template <class Element>
  void member(std::string_view key, const std::set<Element>& set) {
    json::Value::Array array;
    array.reserve(set.size());
    // The set supplies its elements sorted and without duplicates, so ports 443 and 80 come out as
    // [80, 443].
    for (const Element& element : set) array.emplace_back(element);
    put(key, json::Value(std::move(array)));
  }

  // Strings, JSON values and sets are classes too, but their overloads above are better matches,
  // so only record types end up here.
  template <class Record>
  requires std::is_class_v<Record>
  void member(std::string_view key, const Record& record) { put(key, record_to_value(record)); }

  template <class Record>
  static json::Value record_to_value(const Record& record) {
    json::Value::Object object;
    ValueSink sink(object);
    write_members(record, sink);
    // The sink refers to object, so the move must wait until write_members has returned.
    return json::Value(std::move(object));
  }

 private:
  void put(std::string_view key, json::Value value) {
    object_.emplace(std::string(key), std::move(value));
  }

  json::Value::Object& object_;
};

}  // namespace

json::Value manifest_to_value(const Manifest& manifest) {
  json::Value::Object sections;
  for_each_section(manifest, [&](std::string_view name, const auto& section) {
    // An empty section gets no key at all, so a manifest without resources becomes {}.
    if (section.empty()) return;
    json::Value::Object resources;
    // Names come in order, so each insertion lands at the end.
    for (const auto& [resource, record] : section) {
      resources.emplace_hint(resources.end(), resource, ValueSink::record_to_value(record));
    }
    sections.emplace(std::string(name), json::Value(std::move(resources)));
  });
  return json::Value(std::move(sections));
}

}  // namespace tarnhold
