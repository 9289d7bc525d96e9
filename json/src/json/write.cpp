#include "json/write.hpp"

#include <charconv>
#include <cmath>

#include "json/float_format.hpp"

namespace json {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The longest results, 18446744073709551615 and -9223372036854775808, take 20 characters each, so
// the buffer is large enough and the error code needs no check.
template <class N>
void append_integer(std::string& out, N n) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, end);
}

// A double that no JSON text can hold (only built in code, never read)
// becomes null rather than an unreadable document.
void append_number(std::string& out, double value) {
  if (std::isfinite(value)) {
    append_double(out, value);
  } else {
    out += "null";
  }
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += "\\u00";
      out += hex_digits[c >> 4];
      out += hex_digits[c & 0xF];
  }
}

}  // namespace

// Copies unescaped stretches in one piece instead of byte by byte. For a"b the quote at index 1
// first flushes a, then its escape is written, and plain_from becomes 2 so that the last append
// adds b.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned cast, bytes of non-ASCII text could be negative where char is signed
    // and would be taken for control characters.
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_from, i - plain_from);
    append_escape(out, c);
    plain_from = i + 1;
  }
  // When the text ends in an escaped character, plain_from equals its size and this adds nothing.
  out.append(text, plain_from);
  out += '"';
}

void append_compact(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      out += "null";
      return;
    case Value::Kind::Bool:
      out += *value.if_bool() ? "true" : "false";
      return;
    case Value::Kind::U64:
      append_integer(out, *value.if_u64());
      return;
    case Value::Kind::I64:
      append_integer(out, *value.if_i64());
      return;
    case Value::Kind::Double:
      append_number(out, *value.if_double());
      return;
    case Value::Kind::String:
      append_quoted(out, *value.if_string());
      return;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& element : *value.if_array()) {
        if (!first) out += ',';
        first = false;
        append_compact(out, element);
      }
      out += ']';
      return;
    }
    case Value::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : *value.if_object()) {
        if (!first) out += ',';
        first = false;
        append_quoted(out, key);
        out += ':';
        append_compact(out, member);
      }
      out += '}';
      return;
    }
  }
}

std::string to_compact_text(const Value& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

std::string to_pretty_text(const Value& value) {
  PrettyWriter writer;
  writer.value(value);
  return writer.take();
}

void TextWriter::newline_and_indent() {
  if (layout_ == Layout::compact) return;
  out_ += '\n';
  out_.append(2 * counts_.size(), ' ');
}

void TextWriter::start_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_ += ',';
  newline_and_indent();
}

void TextWriter::key(std::string_view name) {
  start_value();
  append_quoted(out_, name);
  out_ += layout_ == Layout::compact ? ":" : ": ";
  after_key_ = true;
}

void TextWriter::close(char bracket) {
  std::size_t written = counts_.back();
  counts_.pop_back();
  if (written > 0) newline_and_indent();
  out_ += bracket;
}

void TextWriter::begin_object() {
  start_value();
  out_ += '{';
  counts_.push_back(0);
}

void TextWriter::end_object() {
  close('}');
}

void TextWriter::begin_array() {
  start_value();
  out_ += '[';
  counts_.push_back(0);
}

void TextWriter::end_array() {
  close(']');
}

void TextWriter::null() {
  start_value();
  out_ += "null";
}

void TextWriter::boolean(bool value) {
  start_value();
  out_ += value ? "true" : "false";
}

void TextWriter::integer(std::uint64_t value) {
  start_value();
  append_integer(out_, value);
}

void TextWriter::integer(std::int64_t value) {
  start_value();
  append_integer(out_, value);
}

void TextWriter::number(double value) {
  start_value();
  append_number(out_, value);
}

void TextWriter::string(std::string_view text) {
  start_value();
  append_quoted(out_, text);
}

void TextWriter::value(const Value& value) {
  if (layout_ == Layout::compact) {
    start_value();
    append_compact(out_, value);
    return;
  }
  switch (value.kind()) {
    case Value::Kind::Null:
      null();
      return;
    case Value::Kind::Bool:
      boolean(*value.if_bool());
      return;
    case Value::Kind::U64:
      integer(*value.if_u64());
      return;
    case Value::Kind::I64:
      integer(*value.if_i64());
      return;
    case Value::Kind::Double:
      number(*value.if_double());
      return;
    case Value::Kind::String:
      string(*value.if_string());
      return;
    case Value::Kind::Array:
      begin_array();
      for (const Value& element : *value.if_array()) this->value(element);
      end_array();
      return;
    case Value::Kind::Object:
      begin_object();
      for (const auto& [name, member] : *value.if_object()) {
        key(name);
        this->value(member);
      }
      end_object();
      return;
  }
}

}  // namespace json
