#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/expected.hpp"
#include "yaml/error.hpp"
#include "yaml/event_stream.hpp"

namespace tarnhold {

// The reading state over one document: where the reading is (the path of
// keys and indexes, for messages), how many nesting levels are left, and how
// many nodes the aliases followed have brought in. Node arguments are event indexes; "raw"
// indexes may be aliases, resolved ones never are. Moving to the next entry
// or element releases the events before it: a node's texts are read before
// its value is, or copied.
class YamlNodeReader {
 public:
  explicit YamlNodeReader(YamlDocument& document) : document_(document) {}

  YamlDocument& document() const { return document_; }
  YamlEvent event(std::size_t node) const { return document_.event(node); }
  std::string_view text(std::size_t node) const { return document_.text(event(node)); }

  // The node an alias stands for, or the node itself; the stop error when
  // the reading arrives where the parser stopped.
  std::expected<std::size_t, YamlError> resolve(std::size_t raw);

  // Takes one nesting level for a mapping or sequence; `leave` gives it back.
  std::expected<void, YamlError> enter(std::size_t node);
  void leave() { ++remaining_depth_; }

  void push_key(std::string_view key) { path_.push_back(Segment{std::string(key), 0}); }
  void push_index(std::size_t index) { path_.push_back(Segment{{}, index + 1}); }
  void pop_path() { path_.pop_back(); }

  // An error at the current path with the node's position.
  YamlError error_at(std::size_t node, std::string_view message) const;
  // "invalid type: {}, expected {}" describing the node.
  YamlError invalid_type(std::size_t node, std::string_view expected,
                         bool ignore_tag = false) const;
  YamlError invalid_value(std::size_t node, std::string_view found,
                          std::string_view expected) const;

  bool is_kind(std::size_t node, YamlEventKind kind) const { return event(node).kind == kind; }
  bool is_empty_plain(std::size_t node) const;
  // Plain, untagged and empty or a null word.
  bool is_untagged_null(std::size_t node) const;

  // Calls entry(key, value_raw) for each entry of a mapping, in document
  // order; the key is resolved, the value left for the callee to read.
  template <class Entry>
  std::expected<void, YamlError> for_each_entry(std::size_t mapping, Entry&& entry);
  // Calls element(index, raw) for each element of a sequence.
  template <class Element>
  std::expected<void, YamlError> for_each_element(std::size_t sequence, Element&& element);

  // A scalar's text, whatever its style and tag.
  std::expected<std::string, YamlError> read_text(std::size_t raw);
  // A plain scalar (or a literal one under the int tag) as an unsigned
  // integer of at most `max`; `expected` names the width ("u32").
  std::expected<std::uint64_t, YamlError> read_unsigned(std::size_t raw, std::uint64_t max,
                                                        std::string_view expected);
  // Whether an optional field's (resolved) node stands for "absent"; fails
  // on a null tag over a text that is no null word.
  std::expected<bool, YamlError> is_absent(std::size_t node);
  // One of `names` written as a scalar, or as a "!name" tag on an empty node.
  std::expected<std::size_t, YamlError> read_variant(std::size_t raw,
                                                     std::span<const std::string_view> names);

 private:
  // The key is a copy: the event it came from is dropped once the reading
  // moves past it.
  struct Segment {
    std::string key;
    // 0 for a key, else the sequence index plus one.
    std::size_t index_plus_one;
  };

  std::string path_text() const;
  YamlError stop_error() const;

  YamlDocument& document_;
  std::vector<Segment> path_;
  std::size_t remaining_depth_ = 128;
  std::size_t repeated_nodes_ = 0;
};

template <class Entry>
std::expected<void, YamlError> YamlNodeReader::for_each_entry(std::size_t mapping, Entry&& entry) {
  std::size_t at = mapping + 1;
  while (!is_kind(at, YamlEventKind::MappingEnd)) {
    TRY_ASSIGN(const std::size_t key, resolve(at));
    const std::size_t value = document_.after(at);
    TRY(entry(key, value));
    at = document_.after(value);
    document_.release_before(at);
  }
  return {};
}

template <class Element>
std::expected<void, YamlError> YamlNodeReader::for_each_element(std::size_t sequence,
                                                                Element&& element) {
  std::size_t at = sequence + 1;
  for (std::size_t index = 0; !is_kind(at, YamlEventKind::SequenceEnd); ++index) {
    if (is_kind(at, YamlEventKind::End)) return std::unexpected(stop_error());
    push_index(index);
    std::expected<void, YamlError> done = element(index, at);
    pop_path();
    TRY(done);
    at = document_.after(at);
    document_.release_before(at);
  }
  return {};
}

// Reads a record: a mapping whose keys are `fields` (or an empty plain
// scalar, a record with no keys given), each value read by
// read_field(field_index, value_raw) under the key's path. Bit i of
// `required` marks field i as required.
template <class ReadField>
std::expected<void, YamlError> read_record(YamlNodeReader& reader, std::size_t raw,
                                           std::string_view type_name,
                                           std::span<const std::string_view> fields,
                                           std::uint32_t required, ReadField&& read_field) {
  TRY_ASSIGN(const std::size_t node, reader.resolve(raw));
  std::uint32_t seen = 0;
  if (reader.is_kind(node, YamlEventKind::MappingStart)) {
    TRY(reader.enter(node));
    auto done = reader.for_each_entry(
        node, [&](std::size_t key, std::size_t value) -> std::expected<void, YamlError> {
          if (!reader.is_kind(key, YamlEventKind::Scalar)) {
            return std::unexpected(reader.invalid_type(key, "field identifier"));
          }
          std::string_view name = reader.text(key);
          std::size_t field = 0;
          while (field < fields.size() && fields[field] != name) ++field;
          if (field == fields.size()) {
            return std::unexpected(reader.error_at(
                key, fmt::format("unknown field `{}`, expected {}", name, name_list(fields))));
          }
          if (seen & (std::uint32_t{1} << field)) {
            return std::unexpected(
                reader.error_at(node, fmt::format("duplicate field `{}`", name)));
          }
          seen |= std::uint32_t{1} << field;
          reader.push_key(name);
          std::expected<void, YamlError> read = read_field(field, value);
          reader.pop_path();
          return read;
        });
    TRY(done);
    reader.leave();
  } else if (!reader.is_empty_plain(node)) {
    return std::unexpected(reader.invalid_type(node, fmt::format("struct {}", type_name)));
  }
  for (std::size_t field = 0; field < fields.size(); ++field) {
    const std::uint32_t bit = std::uint32_t{1} << field;
    if ((required & bit) && !(seen & bit)) {
      return std::unexpected(
          reader.error_at(node, fmt::format("missing field `{}`", fields[field])));
    }
  }
  return {};
}

}  // namespace tarnhold
