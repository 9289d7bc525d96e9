#include "manifest/manifest_json_write.hpp"

#include <algorithm>
#include <array>
#include <concepts>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "manifest/record_info.hpp"

namespace tarnhold {
namespace {

enum class KeyOrder { declaration, bytes };

// Writes records through a text writer. A record's members are gathered
// first, so that a request body can put them in byte order of their keys.
class JsonSink {
 public:
  // A measuring sink drops the text after each resource, keeping its size.
  JsonSink(json::TextWriter& writer, KeyOrder order, bool measuring = false)
      : writer_(writer), order_(order), measuring_(measuring) {}

  template <class Member>
  void member(std::string_view key, const Member& value) {
    pending_->entries[pending_->size++] = Entry{key, &value, &write_erased<Member>};
  }

  template <class Record>
  void record(const Record& record) {
    std::array<Entry, field_count<Record>> storage;
    Pending members{storage.data()};
    Pending* outer = std::exchange(pending_, &members);
    write_members(record, *this);
    pending_ = outer;
    write_object(std::span(storage).first(members.size));
  }

 private:
  struct Entry {
    std::string_view key;
    const void* value;
    void (*write)(JsonSink&, const void*);
  };

  // The members of the record being gathered: at most one per field.
  struct Pending {
    Entry* entries;
    std::size_t size = 0;
  };

  void write_object(std::span<Entry> members) {
    if (order_ == KeyOrder::bytes) std::ranges::sort(members, {}, &Entry::key);
    writer_.begin_object();
    for (const Entry& entry : members) {
      writer_.key(entry.key);
      entry.write(*this, entry.value);
    }
    writer_.end_object();
  }

  template <class Member>
  static void write_erased(JsonSink& sink, const void* value) {
    sink.write(*static_cast<const Member*>(value));
  }

  void write(const std::string& text) { writer_.string(text); }
  template <std::unsigned_integral Number>
  void write(Number number) {
    writer_.integer(std::uint64_t{number});
  }
  void write(VmState state) { writer_.string(vm_state_name(state)); }
  void write(KeyType type) { writer_.string(key_type_name(type)); }
  void write(const json::Value& document) { writer_.value(document); }
  template <class Element>
  void write(const std::set<Element>& set) {
    writer_.begin_array();
    for (const Element& element : set) write(element);
    writer_.end_array();
  }
  template <ManifestRecord Record>
  void write(const Record& nested) {
    record(nested);
  }
  // Resource names sort in byte order already.
  template <class Record>
  void write(const Section<Record>& section) {
    writer_.begin_object();
    for (const auto& [resource, record] : section) {
      writer_.key(resource);
      this->record(record);
      if (measuring_) writer_.discard_text();
    }
    writer_.end_object();
  }

  json::TextWriter& writer_;
  KeyOrder order_;
  bool measuring_;
  Pending* pending_ = nullptr;
};

// Builds a record's value member by member; the object orders the keys.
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
    for (const Element& element : set) array.emplace_back(element);
    put(key, json::Value(std::move(array)));
  }

  template <class Record>
  requires std::is_class_v<Record>
  void member(std::string_view key, const Record& record) { put(key, record_to_value(record)); }

  template <class Record>
  static json::Value record_to_value(const Record& record) {
    json::Value::Object object;
    ValueSink sink(object);
    write_members(record, sink);
    return json::Value(std::move(object));
  }

 private:
  void put(std::string_view key, json::Value value) {
    object_.emplace(std::string(key), std::move(value));
  }

  json::Value::Object& object_;
};

}  // namespace

void write_manifest_json(const Manifest& manifest, json::PrettyWriter& writer) {
  JsonSink(writer, KeyOrder::declaration).record(manifest);
}

void write_manifest_body(const Manifest& manifest, json::CompactWriter& writer) {
  JsonSink(writer, KeyOrder::bytes).record(manifest);
}

std::string manifest_body_text(const Manifest& manifest) {
  // Measured first, so that the text is allocated once, at its size: grown,
  // it would be copied, holding half as much again for a moment.
  json::CompactWriter measure;
  JsonSink(measure, KeyOrder::bytes, true).record(manifest);
  json::CompactWriter writer;
  writer.reserve(measure.size());
  write_manifest_body(manifest, writer);
  return writer.take();
}

json::Value manifest_to_value(const Manifest& manifest) {
  json::Value::Object sections;
  for_each_section(manifest, [&](std::string_view name, const auto& section) {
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
