#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// libyaml's event, whose parts only the parse sees.
struct yaml_event_s;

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

// " at line {} column {}" counted from 1, or nothing at the very start of the
// text (line 1, column 1).
void append_position(std::string& out, const YamlMark& mark);

// 24 bytes: a large manifest has about one event for every 8 bytes of text.
struct YamlEvent {
  YamlEventKind kind = YamlEventKind::End;
  YamlScalarStyle style = YamlScalarStyle::Plain;
  bool tagged = false;  // the tag is in YamlDocument::tag
  // An anchored node or a part of one: an alias may replay it, so it stays
  // when the reading moves past it.
  bool anchored = false;
  YamlMark start;
  // The scalar's value: where it starts among the bytes of the values so far,
  // and its size. Other events take the offset of the next value, size 0.
  std::uint32_t text_offset = 0;
  std::uint32_t text_size = 0;
  // For a scalar or a collection start: the index just past the node (its
  // end event's successor, or the End event for a node the parser never
  // closed); 0 while the parse has not reached the collection's end. For an
  // alias: the index of the node its anchor marks.
  std::uint32_t link = 0;
};

// The first document of a YAML text as a list of events that the reader
// walks by index, replaying an anchored node for each alias. The text is
// parsed as far as the reading asks, and the events it has moved past are
// dropped (release_before), so that a load holds only a window of them, not
// one event for every few bytes of the text. The text must outlive the
// document. Offsets and indexes are 32 bits: a text whose events or values
// would not fit stops with an error.
class YamlDocument {
 public:
  explicit YamlDocument(std::string_view text);
  ~YamlDocument();
  YamlDocument(YamlDocument&&) noexcept;
  YamlDocument& operator=(YamlDocument&&) noexcept;

  // The event at `index`, which is at most the End event's.
  YamlEvent event(std::size_t index) {
    // Below base_ the difference wraps past any size.
    if (index - base_ < window_.size()) return window_[index - base_];
    return stored_or_parsed(index);
  }
  std::string_view text(const YamlEvent& event) const;
  // The tag of the node at `index`; empty for an untagged one.
  std::string_view tag(std::size_t index);

  // The index past the node whose first event is at `index`; an alias
  // takes one event.
  std::size_t after(std::size_t index);

  // The reading has moved on to `index`: from here on it reads no event
  // before it but those of the nodes that enclose it and of anchored nodes.
  void release_before(std::size_t index);

  // Whether the first document holds no node (or there is none).
  bool empty() { return event(0).kind == YamlEventKind::End; }
  // Scalars, aliases and collection starts and ends of the first document,
  // which it parses whole; `parsed_node_count` counts those parsed so far.
  std::size_t node_count();
  std::size_t parsed_node_count() const { return end_placed_ ? count_ - 1 : count_; }
  // The finished text of the syntax error (or unknown anchor) met where the
  // events stop, in this document or in any that follows it; both this and
  // has_more_documents parse the whole text.
  const std::optional<std::string>& stop_error();
  bool has_more_documents();

  // The events held in memory, for the tests of the window.
  std::size_t held_events() const { return window_.size() + kept_.size(); }

 private:
  class Parser;
  enum class Phase { BeforeDocument, FirstDocument, LaterDocuments };
  struct Tag {
    std::size_t event;
    std::string text;
  };
  struct Kept {
    std::size_t index;
    YamlEvent event;
  };
  // Values are kept in chunks that never grow past their capacity, so that
  // a text handed out stays where it is until its chunk is dropped.
  struct Chunk {
    std::size_t first;  // the offset of its first byte
    std::string bytes;
    bool pinned = false;  // holds the value of a kept event
  };
  struct Open {
    std::size_t index;
    bool anchored;
  };

  YamlEvent stored_or_parsed(std::size_t index);
  YamlEvent& stored(std::size_t index);
  Chunk& chunk_of(std::size_t offset);
  const Chunk& chunk_of(std::size_t offset) const;
  void step();
  void take(const ::yaml_event_s& event);
  void start_document();
  bool keeping() const { return phase_ == Phase::FirstDocument && !first_done_; }
  void node(const ::yaml_event_s& event, YamlEventKind kind, const unsigned char* anchor,
            const unsigned char* tag);
  bool fits(std::size_t bytes);
  void close(const ::yaml_event_s& event, YamlEventKind kind);
  void alias(const ::yaml_event_s& event);
  YamlEvent& push(YamlEventKind kind, YamlMark start);
  void append_value(std::string_view value);
  void stop(std::string error);
  void place_end();
  void finish();
  void drop_released();

  std::unique_ptr<Parser> parser_;
  // Events base_ to count_ - 1; the kept ones before base_, in index order.
  std::vector<YamlEvent> window_;
  std::vector<Kept> kept_;
  std::size_t base_ = 0;
  std::size_t count_ = 0;
  std::size_t floor_ = 0;
  std::vector<Chunk> chunks_;
  std::size_t value_bytes_ = 0;
  std::size_t arena_bytes_ = 0;  // values and tags, for the 32-bit limit
  std::deque<Tag> tags_;         // a deque: a tag handed out stays where it is
  std::optional<std::string> stop_error_;
  bool more_documents_ = false;
  Phase phase_ = Phase::BeforeDocument;
  bool first_done_ = false;
  bool finished_ = false;
  bool end_placed_ = false;
  std::vector<Open> open_;
  std::size_t open_anchored_ = 0;  // anchored collections among open_
  std::size_t later_depth_ = 0;    // open collections of the later documents
  std::unordered_map<std::string, std::size_t> anchors_;
};

// A document over the text, parsed on demand; never fails: a syntax error
// ends the events and is kept as `stop_error`.
YamlDocument load_yaml_document(std::string_view text);
// The text is read as the document is: a temporary one would be gone.
template <class Text>
requires std::same_as<Text, std::string> YamlDocument load_yaml_document(Text&& text)
= delete;

}  // namespace tarnhold
