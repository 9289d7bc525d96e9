/*
 * Turns a YAML text into a YamlDocument by driving libyaml event by event. The builder's loop
 * passes each parsed event to take, which sends it on to node, close or alias; these copy the
 * first document's values into the arena and its events into the flat list. Later documents go the
 * same way but add no events: they are checked for syntax errors, unknown anchors and depth. An
 * error sets stop_error_ and ends the loop, after which nodes still open are linked to the End
 * event that build appends last.
 */
#include "project/yaml_event_stream.hpp"

#include <yaml.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "common/fatal.hpp"
#include "project/yaml_error.hpp"

namespace tarnhold {
namespace {

class YamlParser {
 public:
  explicit YamlParser(std::string_view text) {
    if (!yaml_parser_initialize(&parser_)) fatal_internal_error("a YAML parser initializes");
    // libyaml keeps this pointer and does not copy the text, so the text must outlive the parser.
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~YamlParser() { yaml_parser_delete(&parser_); }
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;

  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_;
};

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

// For libyaml's zero-terminated names. A missing anchor or tag is a null pointer and becomes an
// empty view, so callers that must tell missing from empty test the pointer itself.
std::string_view c_text(const yaml_char_t* text) {
  return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

constexpr std::size_t kMax32 = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturated(std::size_t n) {
  return static_cast<std::uint32_t>(std::min(n, kMax32));
}

}  // namespace

// Finds the tag by the event's index, which is worked out from its address: `event` must be a
// reference into this document's own list, as event() returns, not a copy.
std::string_view YamlDocument::tag(const YamlEvent& event) const {
  if (!event.tagged) return {};
  const auto index = static_cast<std::uint32_t>(&event - events_.data());
  // node appends tags as it adds events, so they are sorted by event index, and each tagged event
  // has an entry for the search to land on.
  auto found = std::lower_bound(tags_.begin(), tags_.end(), index,
                                [](const Tag& tag, std::uint32_t at) { return tag.event < at; });
  return std::string_view(arena_).substr(found->offset, found->size);
}

class YamlDocumentBuilder {
 public:
  // Reserved from the text's size so that neither doubles on the way: the
  // pages past what is used are never touched. Large manifests hold about
  // one event for every 8 bytes.
  explicit YamlDocumentBuilder(std::string_view text) : parser_(text) {
    document_.arena_.reserve(text.size());
    // One slot for every 6 bytes leaves room over the usual one for every 8: a text of 6000 bytes
    // reserves 1016 slots and uses about 750.
    document_.events_.reserve(text.size() / 6 + 16);
  }

  YamlDocument build() && {
    while (!finished_) {
      // A fresh event for each turn: its libyaml strings are freed when the turn ends, so take
      // must copy what the document keeps.
      ParsedEvent event;
      if (!yaml_parser_parse(parser_.get(), event.get())) {
        stop(syntax_error_text(*parser_.get()));
        break;
      }
      take(*event);
    }
    // Must come before the End event is pushed: until then events_.size() is the index that End
    // will get.
    close_open_nodes();
    document_.events_.push_back(YamlEvent{});
    return std::move(document_);
  }

 private:
  enum class Phase { BeforeDocument, FirstDocument, LaterDocuments };

  void take(const yaml_event_t& event) {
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

  void start_document() {
    // Anchors hold within one document, so an alias to an anchor of an earlier document is
    // reported as unknown.
    anchors_.clear();
    if (phase_ == Phase::BeforeDocument) {
      phase_ = Phase::FirstDocument;
    } else {
      phase_ = Phase::LaterDocuments;
      document_.more_documents_ = true;
    }
  }

  bool keeping() const { return phase_ == Phase::FirstDocument && !first_done_; }

  // Later documents are parsed only for their syntax errors and anchors.
  void node(const yaml_event_t& event, YamlEventKind kind, const yaml_char_t* anchor,
            const yaml_char_t* tag) {
    const std::size_t index = document_.events_.size();
    // Registered before the node's contents are read, so an alias inside its own node, as in `&a
    // [*a]`, links to the enclosing start. When an anchor is defined again, later aliases take the
    // newer node and links already made keep the older one.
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
      // Taken by length, not up to a zero byte, because a double-quoted scalar can hold one
      // through the escape \0.
      value = std::string_view(reinterpret_cast<const char*>(event.data.scalar.value),
                               event.data.scalar.length);
    }
    // Checked before anything is appended, so a refused node leaves no partial event or tag
    // behind.
    if (!fits(t.size() + value.size())) return;
    YamlEvent& e = push(event, kind);
    if (tag != nullptr) {
      e.tagged = true;
      document_.tags_.push_back(YamlDocument::Tag{static_cast<std::uint32_t>(index),
                                                  append_to_arena(t),
                                                  static_cast<std::uint32_t>(t.size())});
    }
    if (kind == YamlEventKind::Scalar) {
      e.style = scalar_style(event.data.scalar.style);
      e.text_offset = append_to_arena(value);
      e.text_size = static_cast<std::uint32_t>(value.size());
      e.link = static_cast<std::uint32_t>(index + 1);
    } else {
      open_.push_back(index);
    }
  }

  // Whether one more node and its end, with `bytes` more in the arena, keep
  // every offset and index within 32 bits; else the parse stops here.
  bool fits(std::size_t bytes) {
    if (document_.arena_.size() + bytes < kMax32 && document_.events_.size() + 2 < kMax32)
      return true;
    stop("the document is too large to read");
    return false;
  }

  // Ends the innermost open collection: libyaml reports ends in matching order, so the back of
  // open_ is the start that belongs to this end.
  void close(const yaml_event_t& event, YamlEventKind kind) {
    if (!keeping()) {
      --later_depth_;
      return;
    }
    push(event, kind);
    // Read after the push, so the link passes over the end event: `[a]` gives start 0, scalar 1
    // and end 2, and the start's link becomes 3.
    document_.events_[open_.back()].link = static_cast<std::uint32_t>(document_.events_.size());
    open_.pop_back();
  }

  void alias(const yaml_event_t& event) {
    auto target = anchors_.find(std::string(c_text(event.data.alias.anchor)));
    if (target == anchors_.end()) {
      std::string text = "unknown anchor";
      append_position(text, mark_of(event));
      stop(std::move(text));
      return;
    }
    // Comes after the lookup, so that an unknown anchor is an error in later documents too, though
    // their aliases are not kept.
    if (!keeping() || !fits(0)) return;
    push(event, YamlEventKind::Alias).link = static_cast<std::uint32_t>(target->second);
  }

  YamlEvent& push(const yaml_event_t& event, YamlEventKind kind) {
    YamlEvent& e = document_.events_.emplace_back();
    e.kind = kind;
    e.start = mark_of(event);
    return e;
  }

  static YamlMark mark_of(const yaml_event_t& event) {
    return YamlMark{saturated(event.start_mark.line), saturated(event.start_mark.column)};
  }

  std::uint32_t append_to_arena(std::string_view text) {
    const auto offset = static_cast<std::uint32_t>(document_.arena_.size());
    document_.arena_ += text;
    return offset;
  }

  void stop(std::string error) {
    document_.stop_error_ = std::move(error);
    finished_ = true;
  }

  // Nodes left open by an error reach to the End event.
  void close_open_nodes() {
    for (std::size_t index : open_)
      document_.events_[index].link = static_cast<std::uint32_t>(document_.events_.size());
    open_.clear();
  }

  YamlParser parser_;
  YamlDocument document_;
  Phase phase_ = Phase::BeforeDocument;
  bool first_done_ = false;
  // Set by the stream's end, by stop, and by a later document past the nesting limit, which leaves
  // no error.
  bool finished_ = false;
  // The first document's open collections, outermost first; indexes and not pointers, since
  // events_ may move when it grows.
  std::vector<std::size_t> open_;
  std::size_t later_depth_ = 0;  // open collections of the later documents
  std::unordered_map<std::string, std::size_t> anchors_;
};

YamlDocument load_yaml_document(std::string_view text) {
  return YamlDocumentBuilder(text).build();
}

}  // namespace tarnhold
