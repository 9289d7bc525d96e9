/*
 * Turns a manifest into begin, end and scalar calls on a node sink, and into text when that sink
 * is a YamlEmitter. The walk goes from sections to resources to records, whose members come back
 * through write_members and may hold nested records, sets or JSON documents. A collection's size
 * has to be given when it begins, so sections and record members are counted in a pass of their
 * own before they are written.
 */
#include "project/manifest_yaml_write.hpp"

#include <charconv>
#include <cstdint>
#include <set>

#include "json/float_format.hpp"
#include "manifest/record_info.hpp"
#include "yaml/emitter.hpp"

namespace tarnhold {
namespace {

// Keys and string values both pass through here, so equal texts ask for equal styles.
void text_node(YamlNodeSink& sink, std::string_view text) {
  sink.scalar(text, requested_text_style(text));
}

template <class Integer>
void integer_node(YamlNodeSink& sink, Integer value) {
  // The longest 64-bit values, 18446744073709551615 and -9223372036854775808, take 20 characters,
  // so the conversion cannot run out of room and its error is left unchecked. to_chars writes no
  // terminator; the length comes from the end pointer.
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  sink.scalar(std::string_view(buffer, static_cast<std::size_t>(end - buffer)),
              YamlRequestedStyle::Plain);
}

// Declared ahead because the array overload and the object overload recurse through it, while it
// calls them in turn.
void document_node(YamlNodeSink& sink, const json::Value& value);

void document_node(YamlNodeSink& sink, const json::Value::Array& array) {
  sink.begin_sequence(array.size());
  for (const json::Value& element : array) document_node(sink, element);
  sink.end_sequence();
}

// The size counts pairs, not nodes. The object {"a": [1]} gives begin_mapping(1), scalar a,
// begin_sequence(1), scalar 1, end_sequence, end_mapping.
void document_node(YamlNodeSink& sink, const json::Value::Object& object) {
  sink.begin_mapping(object.size());
  for (const auto& [key, member] : object) {
    text_node(sink, key);
    document_node(sink, member);
  }
  sink.end_mapping();
}

// The first accessor to return a pointer decides the form; a value that none of them matches is
// written as null.
void document_node(YamlNodeSink& sink, const json::Value& value) {
  if (const auto* b = value.if_bool()) {
    sink.scalar(*b ? "true" : "false", YamlRequestedStyle::Plain);
  } else if (const auto* u = value.if_u64()) {
    integer_node(sink, *u);
  } else if (const auto* i = value.if_i64()) {
    integer_node(sink, *i);
  } else if (const auto* d = value.if_double()) {
    std::string text;
    json::append_double(text, *d);
    sink.scalar(text, YamlRequestedStyle::Plain);
  } else if (const auto* s = value.if_string()) {
    text_node(sink, *s);
  } else if (const auto* array = value.if_array()) {
    document_node(sink, *array);
  } else if (const auto* object = value.if_object()) {
    document_node(sink, *object);
  } else {
    sink.scalar("null", YamlRequestedStyle::Plain);
  }
}

// Counts the members a record writes, for the size of its mapping.
struct MemberCounter {
  std::size_t count = 0;

  template <class Value>
  void member(std::string_view, const Value&) {
    ++count;
  }
};

// Receives a record's members from write_members and sends each as a key followed by its value.
// The overload of node is picked by the member's type, and a member that is itself a record
// recurses.
class MemberEmitter {
 public:
  explicit MemberEmitter(YamlNodeSink& sink) : sink_(sink) {}

  template <class Value>
  void member(std::string_view key, const Value& value) {
    text_node(sink_, key);
    node(value);
  }

  template <ManifestRecord Record>
  void node(const Record& record) {
    MemberCounter counter;
    // Both passes must report the same members, or the announced size would not match what
    // follows.
    write_members(record, counter);
    sink_.begin_mapping(counter.count);
    write_members(record, *this);
    sink_.end_mapping();
  }

 private:
  void node(const std::string& text) { text_node(sink_, text); }
  void node(std::uint16_t value) { integer_node(sink_, value); }
  void node(std::uint32_t value) { integer_node(sink_, value); }
  void node(std::uint64_t value) { integer_node(sink_, value); }
  void node(const json::Value& document) { document_node(sink_, document); }
  void node(VmState state) { sink_.scalar(vm_state_name(state), YamlRequestedStyle::Plain); }
  void node(KeyType type) { sink_.scalar(key_type_name(type), YamlRequestedStyle::Plain); }

  // A std::set iterates in ascending order, so equal sets give the same sequence whatever the
  // order of insertion.
  template <class Element>
  void node(const std::set<Element>& elements) {
    sink_.begin_sequence(elements.size());
    for (const Element& element : elements) node(element);
    sink_.end_sequence();
  }

  YamlNodeSink& sink_;
};

}  // namespace

void emit_manifest_nodes(const Manifest& manifest, YamlNodeSink& sink) {
  std::size_t sections = 0;
  for_each_section(manifest, [&](std::string_view, const auto& section) {
    // This test has to agree with the one in the second pass below, which skips empty sections.
    // With none filled, the sink gets begin_mapping(0) and end_mapping alone.
    if (!section.empty()) ++sections;
  });
  sink.begin_mapping(sections);
  MemberEmitter records(sink);
  for_each_section(manifest, [&](std::string_view name, const auto& section) {
    if (section.empty()) return;
    text_node(sink, name);
    sink.begin_mapping(section.size());
    for (const auto& [resource, record] : section) {
      text_node(sink, resource);
      records.node(record);
    }
    sink.end_mapping();
  });
  sink.end_mapping();
}

std::string write_manifest_yaml(const Manifest& manifest) {
  YamlEmitter emitter;
  emit_manifest_nodes(manifest, emitter);
  return emitter.take();
}

}  // namespace tarnhold
