#include "manifest/write_manifest_json.hpp"

#include <algorithm>
#include <array>
#include <concepts>
#include <span>
#include <string_view>
#include <utility>

#include "manifest/record_info.hpp"
#include "manifest/record_members.hpp"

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
    if constexpr (std::same_as<Record, Manifest>) {
      for_each_section(record, [&](std::string_view name, const auto& section) {
        if (!section.empty()) member(name, section);
      });
    } else {
      write_members(record, *this);
    }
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

}  // namespace tarnhold
