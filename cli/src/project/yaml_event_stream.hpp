#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnhold {

enum class YamlEventKind : std::uint8_t {
  Scalar,
  Alias,
  MappingStart,
  MappingEnd,
  SequenceStart,
  SequenceEnd,
  // Always the last event: where the first document ends, or where the
  // parser stopped with `YamlDocument::stop_error`.
  End,
};

enum class YamlScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// Where a node starts, as the parser counts: line and column from 0, the
// column in characters.
struct YamlMark {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// 24 bytes: a large manifest has about one event for every 8 bytes of text,
// so the events, not the text, set the memory a load needs.
struct YamlEvent {
  YamlEventKind kind = YamlEventKind::End;
  YamlScalarStyle style = YamlScalarStyle::Plain;
  bool tagged = false;  // the tag is in YamlDocument::tag
  YamlMark start;
  // The scalar's value, as a range of the document's arena.
  std::uint32_t text_offset = 0;
  std::uint32_t text_size = 0;
  // For a scalar or a collection start: the index just past the node (its
  // end event's successor, or the End event for a node the parser never
  // closed). For an alias: the index of the node its anchor marks.
  std::uint32_t link = 0;
};

// The first document of a YAML text as a flat list of events, so that the
// reader can walk nodes by index and replay an anchored node for each alias.
// Offsets and indexes are 32 bits: a text whose events or values would not
// fit stops with an error.
class YamlDocument {
 public:
  const std::vector<YamlEvent>& events() const { return events_; }
  const YamlEvent& event(std::size_t index) const { return events_[index]; }
  std::string_view text(const YamlEvent& event) const {
    return std::string_view(arena_).substr(event.text_offset, event.text_size);
  }
  // The node's tag; empty for an untagged one.
  std::string_view tag(const YamlEvent& event) const;

  // The index past the node whose first event is at `index`; an alias
  // takes one event.
  std::size_t after(std::size_t index) const {
    const YamlEvent& e = events_[index];
    return e.kind == YamlEventKind::Alias ? index + 1 : e.link;
  }

  // The finished text of the syntax error (or unknown anchor) met where the
  // events stop, in this document or in any that follows it.
  const std::optional<std::string>& stop_error() const { return stop_error_; }
  // Scalars, aliases and collection starts and ends of the first document.
  std::size_t node_count() const { return events_.size() - 1; }
  bool has_more_documents() const { return more_documents_; }

 private:
  friend class YamlDocumentBuilder;

  // Tags are rare: kept beside the events, in event order.
  struct Tag {
    std::uint32_t event;
    std::uint32_t offset;
    std::uint32_t size;
  };

  std::vector<YamlEvent> events_;
  std::vector<Tag> tags_;
  std::string arena_;
  std::optional<std::string> stop_error_;
  bool more_documents_ = false;
};

// Parses the whole text; never fails: a syntax error ends the events and is
// kept as `stop_error`.
YamlDocument load_yaml_document(std::string_view text);

}  // namespace tarnhold
