#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace json {

// A JSON string in double quotes: only the quote, the backslash and the
// control characters below U+0020 are escaped (\b \t \n \f \r, others as
// \u00XX in lower case); the slash, U+007F and non-ASCII text stand as they are.
void append_quoted(std::string& out, std::string_view text);

// Compact text: no blanks, no line breaks; object members in key order.
void append_compact(std::string& out, const Value& value);
std::string to_compact_text(const Value& value);

// Pretty text: one member or element per line, two blanks per level, ": "
// after keys, "[]" and "{}" when empty, no line feed at the end.
std::string to_pretty_text(const Value& value);

// Writes JSON text piece by piece, for records that keep their own member
// order. Inside an object, call key() before each member's value.
//
//   PrettyWriter w;
//   w.begin_object();
//   w.key("steps"); w.begin_array(); w.end_array();
//   w.key("n"); w.integer(std::uint64_t{2});
//   w.end_object();
//   w.text() == "{\n  \"steps\": [],\n  \"n\": 2\n}"
//
// The same calls on a CompactWriter give {"steps":[],"n":2}.
class TextWriter {
 public:
  enum class Layout { pretty, compact };

  explicit TextWriter(Layout layout) : layout_(layout) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void integer(std::uint64_t value);
  void integer(std::int64_t value);
  void number(double value);
  void string(std::string_view text);
  // A whole generic value, laid out the same way.
  void value(const Value& value);

  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  // Drops the text written so far, which size() still counts: a long text
  // is measured piece by piece.
  void discard_text() {
    discarded_ += out_.size();
    out_.clear();
  }
  std::size_t size() const { return discarded_ + out_.size(); }

 protected:
  void start_value();
  std::string out_;

 private:
  void close(char bracket);
  void newline_and_indent();

  // Members or elements written so far, one count per open bracket.
  std::vector<std::size_t> counts_;
  std::size_t discarded_ = 0;
  bool after_key_ = false;
  Layout layout_;
};

// One member or element per line, two blanks per level, ": " after keys, "[]"
// and "{}" when empty, no line feed at the end: as to_pretty_text.
class PrettyWriter : public TextWriter {
 public:
  PrettyWriter() : TextWriter(Layout::pretty) {}
};

// No blanks and no line breaks, as to_compact_text, members in the order
// they are written.
class CompactWriter : public TextWriter {
 public:
  CompactWriter() : TextWriter(Layout::compact) {}

  // A value already written as compact JSON text, as it is.
  void written(std::string_view compact) {
    start_value();
    out_ += compact;
  }
};

}  // namespace json
