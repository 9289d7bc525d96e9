/*
 * Reads YAML through libyaml one event at a time, only as far as a caller asks, and gives the
 * events of the first document by ascending index. step() pulls an event, take() sorts it by type,
 * and node(), close() and alias() append to window_, which holds the indexes from base_ up to
 * count_. Events dropped from the window survive in kept_ if they are still needed. Values lie in
 * chunks that events address by offset, and `link` leads from a node to what follows it, or from
 * an alias to its target.
 */
#include "yaml/event_stream.hpp"

#include <yaml.h>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "common/fatal.hpp"

namespace tarnhold {
namespace {

// Owns what libyaml allocates for one event. It starts zeroed, so destroying one that was never
// filled frees nothing; the strings in it die with it, so take() has to copy what it keeps.
class ParsedEvent {
 public:
  ParsedEvent() = default;
  ~ParsedEvent() { yaml_event_delete(&event_); }
  ParsedEvent(const ParsedEvent&) = delete;
  ParsedEvent& operator=(const ParsedEvent&) = delete;

  yaml_event_t* get() { return &event_; }
  const yaml_event_t& operator*() const { return event_; }

 private:
  yaml_event_t event_{};
};

// The reader refuses a collection nested deeper than this, so nothing past
// the first such one can be read; libyaml's scanner also slows down with
// every open flow level, so that a text of nested brackets would take hours.
constexpr std::size_t kNestingLimit = 128;

bool at_text_start(const yaml_mark_t& mark) {
  return mark.line == 0 && mark.column == 0;
}

// The problem, its position (or byte offset when the parser gives no line),
// then the context and its position when that says more.
std::string syntax_error_text(const yaml_parser_t& parser) {
  std::string out = parser.problem != nullptr ? parser.problem : "out of memory";
  const yaml_mark_t& problem = parser.problem_mark;
  // Reader errors come with a byte offset and no mark, so the mark reads as 0, 0 while the offset
  // does not: a bad byte at offset 5 gives "at position 5".
  const std::size_t offset =
      parser.error == YAML_READER_ERROR ? parser.problem_offset : problem.index;
  if (at_text_start(problem) && offset != 0) {
    fmt::format_to(std::back_inserter(out), " at position {}", offset);
  } else {
    fmt::format_to(std::back_inserter(out), " at line {} column {}", problem.line + 1,
                   problem.column + 1);
  }
  if (parser.context != nullptr) {
    out += ", ";
    out += parser.context;
    const yaml_mark_t& context = parser.context_mark;
    const bool same = context.line == problem.line && context.column == problem.column;
    if (!at_text_start(context) && !same) {
      fmt::format_to(std::back_inserter(out), " at line {} column {}", context.line + 1,
                     context.column + 1);
    }
  }
  return out;
}

YamlScalarStyle scalar_style(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return YamlScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return YamlScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return YamlScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE:
      return YamlScalarStyle::Folded;
    default:
      return YamlScalarStyle::Plain;
  }
}

// A missing anchor or tag is a null pointer, from which a string_view may not be built.
std::string_view c_text(const yaml_char_t* text) {
  return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

constexpr std::size_t kMax32 = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturated(std::size_t n) {
  return static_cast<std::uint32_t>(std::min(n, kMax32));
}

// Chunks of values hold this much, or one larger value.
constexpr std::size_t kChunkBytes = 64 * 1024;
// Released events are dropped in batches of at least this many.
constexpr std::size_t kReleaseBatch = 4096;

bool is_collection_start(YamlEventKind kind) {
  return kind == YamlEventKind::MappingStart || kind == YamlEventKind::SequenceStart;
}

YamlMark mark_of(const yaml_event_t& event) {
  return YamlMark{saturated(event.start_mark.line), saturated(event.start_mark.column)};
}

}  // namespace

void append_position(std::string& out, const YamlMark& mark) {
  if (mark.line == 0 && mark.column == 0) return;
  fmt::format_to(std::back_inserter(out), " at line {} column {}", mark.line + 1, mark.column + 1);
}

// libyaml keeps a pointer to the input and, inside the parser, one to the parser itself. So the
// text must outlive the parsing, and the parser sits on the heap, where moving a YamlDocument
// leaves its address alone.
class YamlDocument::Parser {
 public:
  explicit Parser(std::string_view text) {
    if (!yaml_parser_initialize(&parser_)) fatal_internal_error("a YAML parser initializes");
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_;
};

YamlDocument::YamlDocument(std::string_view text) : parser_(std::make_unique<Parser>(text)) {}
YamlDocument::~YamlDocument() = default;
YamlDocument::YamlDocument(YamlDocument&&) noexcept = default;
YamlDocument& YamlDocument::operator=(YamlDocument&&) noexcept = default;

// Returns a copy, which stays good while later steps add and drop events. An index past the End
// event is fatal in stored().
YamlEvent YamlDocument::stored_or_parsed(std::size_t index) {
  while (count_ <= index && !end_placed_) step();
  return stored(index);
}

// The window is indexed directly; older events are found by binary search in kept_, which is
// sorted because drop_released() appends in ascending order.
YamlEvent& YamlDocument::stored(std::size_t index) {
  if (index >= base_ && index < count_) return window_[index - base_];
  auto found = std::lower_bound(kept_.begin(), kept_.end(), index,
                                [](const Kept& kept, std::size_t at) { return kept.index < at; });
  if (found == kept_.end() || found->index != index)
    fatal_internal_error("a YAML event is read after the reading moved past it");
  return found->event;
}

const YamlDocument::Chunk& YamlDocument::chunk_of(std::size_t offset) const {
  // Most texts read are the latest ones.
  if (offset >= chunks_.back().first) return chunks_.back();
  auto after =
      std::upper_bound(chunks_.begin(), chunks_.end(), offset,
                       [](std::size_t at, const Chunk& chunk) { return at < chunk.first; });
  return *std::prev(after);
}

YamlDocument::Chunk& YamlDocument::chunk_of(std::size_t offset) {
  return const_cast<Chunk&>(std::as_const(*this).chunk_of(offset));
}

std::string_view YamlDocument::text(const YamlEvent& event) const {
  if (event.text_size == 0) return {};
  const Chunk& chunk = chunk_of(event.text_offset);
  return std::string_view(chunk.bytes).substr(event.text_offset - chunk.first, event.text_size);
}

std::string_view YamlDocument::tag(std::size_t index) {
  if (!event(index).tagged) return {};
  auto found = std::lower_bound(tags_.begin(), tags_.end(), index,
                                [](const Tag& tag, std::size_t at) { return tag.event < at; });
  return found->text;
}

// The index just past the whole node. An alias can't use its link, which is the target; a
// collection's link is 0 until its end is parsed, so this may parse far ahead. A mapping at 0 with
// one key and one value has its end at 3, which gives 4.
std::size_t YamlDocument::after(std::size_t index) {
  const YamlEventKind kind = event(index).kind;
  if (kind == YamlEventKind::Alias) return index + 1;
  if (is_collection_start(kind)) {
    while (stored(index).link == 0) step();
  }
  return stored(index).link;
}

void YamlDocument::release_before(std::size_t index) {
  // The floor never goes back. Dropping waits until it is 4096 events past base_, so that the
  // window isn't shifted for each event.
  floor_ = std::max(floor_, index);
  if (floor_ - base_ >= kReleaseBatch) drop_released();
}

std::size_t YamlDocument::node_count() {
  while (!end_placed_) step();
  return count_ - 1;
}

void YamlDocument::finish() {
  while (!finished_) step();
}

// Reads the stream to its end first, so an error in a later document shows here even when all
// events of the first were read without one.
const std::optional<std::string>& YamlDocument::stop_error() {
  finish();
  return stop_error_;
}

bool YamlDocument::has_more_documents() {
  finish();
  return more_documents_;
}

void YamlDocument::step() {
  if (!finished_) {
    ParsedEvent event;
    if (yaml_parser_parse(parser_->get(), event.get())) {
      take(*event);
    } else {
      stop(syntax_error_text(*parser_->get()));
    }
  }
  // Comes after the event is taken, so that the end of the first document, the end of the stream
  // and an error all place End in the same step; later calls find it placed.
  if (finished_ || first_done_) place_end();
}

void YamlDocument::take(const yaml_event_t& event) {
  switch (event.type) {
    case YAML_STREAM_END_EVENT:
      finished_ = true;
      return;
    case YAML_DOCUMENT_START_EVENT:
      start_document();
      return;
    case YAML_DOCUMENT_END_EVENT:
      if (phase_ == Phase::FirstDocument) first_done_ = true;
      return;
    case YAML_SCALAR_EVENT:
      node(event, YamlEventKind::Scalar, event.data.scalar.anchor, event.data.scalar.tag);
      return;
    case YAML_SEQUENCE_START_EVENT:
      node(event, YamlEventKind::SequenceStart, event.data.sequence_start.anchor,
           event.data.sequence_start.tag);
      return;
    case YAML_MAPPING_START_EVENT:
      node(event, YamlEventKind::MappingStart, event.data.mapping_start.anchor,
           event.data.mapping_start.tag);
      return;
    case YAML_SEQUENCE_END_EVENT:
      close(event, YamlEventKind::SequenceEnd);
      return;
    case YAML_MAPPING_END_EVENT:
      close(event, YamlEventKind::MappingEnd);
      return;
    case YAML_ALIAS_EVENT:
      alias(event);
      return;
    default:
      return;
  }
}

void YamlDocument::start_document() {
  // An anchor holds only within its own document.
  anchors_.clear();
  if (phase_ == Phase::BeforeDocument) {
    phase_ = Phase::FirstDocument;
  } else {
    phase_ = Phase::LaterDocuments;
    more_documents_ = true;
  }
}

// Later documents are parsed only for their syntax errors and anchors.
void YamlDocument::node(const yaml_event_t& event, YamlEventKind kind, const yaml_char_t* anchor,
                        const yaml_char_t* tag) {
  const std::size_t index = count_;
  // Entered before the node's content is parsed, so an alias inside the node finds it; a repeated
  // name points to the latest node.
  if (anchor != nullptr) anchors_.insert_or_assign(std::string(c_text(anchor)), index);
  if (!keeping()) {
    // Past the limit a later document only costs time: it is refused
    // whatever it holds, so the parse ends there.
    if (kind != YamlEventKind::Scalar && ++later_depth_ > kNestingLimit) finished_ = true;
    return;
  }
  if (kind != YamlEventKind::Scalar && open_.size() == kNestingLimit) {
    std::string text = "recursion limit exceeded";
    append_position(text, mark_of(event));
    stop(std::move(text));
    return;
  }
  std::string_view t = c_text(tag);
  std::string_view value;
  if (kind == YamlEventKind::Scalar) {
    value = std::string_view(reinterpret_cast<const char*>(event.data.scalar.value),
                             event.data.scalar.length);
  }
  if (!fits(t.size() + value.size())) return;
  YamlEvent& e = push(kind, mark_of(event));
  // All events within an anchored collection count as anchored, so that the whole node is still
  // there when an alias leads back to it.
  e.anchored = anchor != nullptr || open_anchored_ > 0;
  if (tag != nullptr) {
    e.tagged = true;
    tags_.push_back(Tag{index, std::string(t)});
    arena_bytes_ += t.size();
  }
  if (kind == YamlEventKind::Scalar) {
    e.style = scalar_style(event.data.scalar.style);
    e.text_size = static_cast<std::uint32_t>(value.size());
    e.link = static_cast<std::uint32_t>(index + 1);
    // Comes after push(), which took the offset where these bytes now begin.
    append_value(value);
  } else {
    open_.push_back(Open{index, anchor != nullptr});
    if (anchor != nullptr) ++open_anchored_;
  }
}

// Whether one more node and its end, with `bytes` more values and tags, keep
// every offset and index within 32 bits; else the parse stops here.
bool YamlDocument::fits(std::size_t bytes) {
  if (arena_bytes_ + bytes < kMax32 && count_ + 2 < kMax32) return true;
  stop("the document is too large to read");
  return false;
}

void YamlDocument::close(const yaml_event_t& event, YamlEventKind kind) {
  if (!keeping()) {
    --later_depth_;
    return;
  }
  // Pushed before the count goes down, so the end of an anchored collection is marked anchored
  // too.
  push(kind, mark_of(event)).anchored = open_anchored_ > 0;
  const Open closed = open_.back();
  open_.pop_back();
  if (closed.anchored) --open_anchored_;
  // count_ is now one past the end event; the start is still reachable, since drop_released()
  // keeps a collection whose link is 0.
  stored(closed.index).link = static_cast<std::uint32_t>(count_);
}

void YamlDocument::alias(const yaml_event_t& event) {
  auto target = anchors_.find(std::string(c_text(event.data.alias.anchor)));
  if (target == anchors_.end()) {
    std::string text = "unknown anchor";
    append_position(text, mark_of(event));
    stop(std::move(text));
    return;
  }
  if (!keeping() || !fits(0)) return;
  YamlEvent& e = push(YamlEventKind::Alias, mark_of(event));
  e.link = static_cast<std::uint32_t>(target->second);
  e.anchored = open_anchored_ > 0;
}

YamlEvent& YamlDocument::push(YamlEventKind kind, YamlMark start) {
  YamlEvent& e = window_.emplace_back();
  ++count_;
  e.kind = kind;
  e.start = start;
  // Set for events without text too: drop_released() takes that of the first event in the window
  // as the lowest offset in use.
  e.text_offset = static_cast<std::uint32_t>(value_bytes_);
  return e;
}

void YamlDocument::append_value(std::string_view value) {
  if (value.empty()) return;
  // A chunk is never grown past what it reserved, so appending doesn't move bytes that text() has
  // given out. A value of 100000 bytes gets a new chunk that reserves its full size.
  if (chunks_.empty() ||
      chunks_.back().bytes.capacity() - chunks_.back().bytes.size() < value.size()) {
    Chunk& chunk = chunks_.emplace_back();
    chunk.first = value_bytes_;
    chunk.bytes.reserve(std::max(kChunkBytes, value.size()));
  }
  chunks_.back().bytes += value;
  value_bytes_ += value.size();
  arena_bytes_ += value.size();
}

void YamlDocument::stop(std::string error) {
  stop_error_ = std::move(error);
  finished_ = true;
}

// The End event, once: nodes left open by an error reach to it.
void YamlDocument::place_end() {
  if (end_placed_) return;
  // count_ is the index End is about to take, so after() on an unclosed collection gives End; this
  // has to run before the push below.
  for (const Open& open : open_) stored(open.index).link = static_cast<std::uint32_t>(count_);
  open_.clear();
  open_anchored_ = 0;
  push(YamlEventKind::End, YamlMark{});
  end_placed_ = true;
}

// Drops the events before the floor but the collection starts that still
// enclose it and the anchored nodes' events, then the chunks of values that
// no event held points into.
void YamlDocument::drop_released() {
  const std::size_t dropped = std::min(floor_, count_) - base_;
  for (std::size_t i = 0; i < dropped; ++i) {
    const YamlEvent& e = window_[i];
    // Link 0 is a collection still open. With the floor at 5000, one whose link is 6000 is kept,
    // and one whose link is 5000 has ended before the floor.
    const bool encloses = is_collection_start(e.kind) && (e.link == 0 || e.link > floor_);
    if (e.anchored || encloses) {
      kept_.push_back(Kept{base_ + i, e});
      if (e.text_size > 0) chunk_of(e.text_offset).pinned = true;
    }
  }
  window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(dropped));
  base_ += dropped;
  if (chunks_.empty()) return;
  // Offsets never fall as the index rises, so the window's first event bounds all others in it.
  const std::size_t lowest = window_.empty() ? value_bytes_ : window_.front().text_offset;
  // The last chunk takes the next values.
  const auto last = std::prev(chunks_.end());
  const auto kept_end = std::remove_if(chunks_.begin(), last, [&](const Chunk& chunk) {
    return !chunk.pinned && chunk.first + chunk.bytes.size() <= lowest;
  });
  chunks_.erase(kept_end, last);
}

// Nothing is parsed yet: an error shows through stop_error(), not here, and the text must stay
// alive as long as the document is being read.
YamlDocument load_yaml_document(std::string_view text) {
  return YamlDocument(text);
}

}  // namespace tarnhold
