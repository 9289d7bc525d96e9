/*
 * Reads JSON structure and scalars straight from the text, moving one byte offset forward and
 * never back. Each method peeks at the next token, chooses by its first byte, and consumes it only
 * once it is known to fit; the spelling of strings, numbers and literals is left to the parse_
 * methods. Members and Elements walk an open container through the same reader, so the body must
 * read each value before asking for the next key or element. Failures become Error values whose
 * position is derived from the offset, which makes the order of consuming and reporting
 * significant.
 */
#include "json/text_reader.hpp"

#include <algorithm>

#include "json/reading_errors.hpp"

namespace json {
namespace {

// These four bytes are the whitespace JSON allows; std::isspace would also accept vertical tab and
// form feed.
bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A plus sign or a leading point does not start a JSON number, so `+1` and `.5` are refused before
// any number parsing.
bool starts_number(char c) {
  return c == '-' || (c >= '0' && c <= '9');
}

std::string describe_number(const Number& number) {
  return std::visit(
      [](auto n) {
        // The lambda takes its argument by value, so decltype(n) is the plain alternative type;
        // both integer types share the other branch.
        if constexpr (std::is_same_v<decltype(n), double>) {
          return describe_float(n);
        } else {
          return describe_integer(n);
        }
      },
      number);
}

}  // namespace

// The whitespace is consumed for good but the token is not, so calling this repeatedly gives the
// same byte.
std::optional<char> TextReader::peek_token() {
  while (offset_ < text_.size() && is_whitespace(text_[offset_])) ++offset_;
  return peek();
}

std::expected<char, Error> TextReader::peek_value() {
  std::optional<char> next = peek_token();
  if (!next) return std::unexpected(error_at_next("EOF while parsing a value"));
  return *next;
}

Error TextReader::error_here(std::string message) const {
  return Error(std::move(message), Position::covering(text_, offset_));
}

// Meant for a byte that was peeked at but not consumed. The min keeps the end within the text: at
// offset 5 of 5 bytes it stays 5 instead of becoming 6.
Error TextReader::error_at_next(std::string message) const {
  return Error(std::move(message), Position::covering(text_, std::min(offset_ + 1, text_.size())));
}

// A position already present is kept, so the innermost reader that stamps an error decides where
// it points.
Error TextReader::stamp(Error error) const {
  if (!error.position()) error.stamp(Position::covering(text_, offset_));
  return error;
}

// Scalars are consumed before the error is stamped, so the position covers the whole offending
// value. For an array or object the offset stays in front of the bracket and the contents are not
// examined. A malformed scalar such as `nul` yields its grammar error instead of a type error.
Error TextReader::refuse(std::string_view expecting) {
  std::optional<char> next = peek_token();
  if (!next) return error_at_next("EOF while parsing a value");
  std::string found;
  switch (*next) {
    case 'n':
      ++offset_;
      if (auto ident = parse_ident("ull"); !ident) return std::move(ident.error());
      found = described_null;
      break;
    case 't':
    case 'f':
      ++offset_;
      if (auto ident = parse_ident(*next == 't' ? "rue" : "alse"); !ident) {
        return std::move(ident.error());
      }
      found = describe_bool(*next == 't');
      break;
    case '"': {
      ++offset_;
      auto text = parse_string_body();
      if (!text) return std::move(text.error());
      found = describe_string(*text);
      break;
    }
    case '[':
      found = described_sequence;
      break;
    case '{':
      found = described_map;
      break;
    default: {
      if (!starts_number(*next)) return error_at_next("expected value");
      auto number = parse_number();
      if (!number) return std::move(number.error());
      found = describe_number(*number);
    }
  }
  return stamp(invalid_type(found, expecting));
}

// The view may point into scratch_, which the next string parse clears, so copy the text before
// reading another string.
std::expected<std::string_view, Error> TextReader::read_string(std::string_view expecting) {
  auto next = peek_value();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next != '"') return std::unexpected(refuse(expecting));
  ++offset_;
  return parse_string_body();
}

std::expected<bool, Error> TextReader::read_bool(std::string_view expecting) {
  auto next = peek_value();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next != 't' && *next != 'f') return std::unexpected(refuse(expecting));
  ++offset_;
  if (auto ident = parse_ident(*next == 't' ? "rue" : "alse"); !ident) {
    return std::unexpected(std::move(ident.error()));
  }
  return *next == 't';
}

std::expected<Number, Error> TextReader::read_number(std::string_view expecting) {
  auto next = peek_value();
  if (!next) return std::unexpected(std::move(next.error()));
  // The first byte is left unconsumed, unlike for strings and booleans, because parse_number needs
  // to see the sign or first digit itself.
  if (!starts_number(*next)) return std::unexpected(refuse(expecting));
  return parse_number();
}

std::expected<bool, Error> TextReader::read_null_if_present() {
  // An empty optional compares unequal to 'n', so the end of the text gives false here and is
  // reported by whichever read follows.
  if (peek_token() != 'n') return false;
  ++offset_;
  if (auto ident = parse_ident("ull"); !ident) return std::unexpected(std::move(ident.error()));
  return true;
}

// Gives the first match. The name has already been consumed, so the stamped position of an unknown
// one reaches past its closing quote.
std::expected<std::size_t, Error> TextReader::variant_index(
    std::string_view name, std::span<const std::string_view> names) const {
  auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::unexpected(stamp(unknown_variant(name, names)));
  return static_cast<std::size_t>(found - names.begin());
}

std::expected<std::size_t, Error> TextReader::read_unit_variant(
    std::span<const std::string_view> names) {
  auto next = peek_value();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next == '{') return read_variant_object(names);
  if (*next != '"') return std::unexpected(error_at_next("expected value"));
  ++offset_;
  auto name = parse_string_body();
  if (!name) return std::unexpected(std::move(name.error()));
  return variant_index(*name, names);
}

// With the names running and stopped, `{"stopped":null}` gives 1, while `{"stopped":7}` is an
// invalid type where a unit was expected. The brace takes one nesting level, which is returned
// after the closing brace.
std::expected<std::size_t, Error> TextReader::read_variant_object(
    std::span<const std::string_view> names) {
  if (auto entered = enter_nesting(); !entered) return std::unexpected(entered.error());
  std::optional<char> next = peek_token();
  if (!next) return std::unexpected(error_at_next("EOF while parsing an object"));
  if (*next == '}') return std::unexpected(error_at_next("expected value"));
  if (*next != '"') return std::unexpected(error_at_next("key must be a string"));
  ++offset_;
  auto name = parse_string_body();
  if (!name) return std::unexpected(std::move(name.error()));
  // Looked up before the colon is required, so an unknown name is reported ahead of any grammar
  // error behind it.
  auto index = variant_index(*name, names);
  if (!index) return index;
  next = peek_token();
  if (!next) return std::unexpected(error_at_next("EOF while parsing an object"));
  if (*next != ':') return std::unexpected(error_at_next("expected `:`"));
  ++offset_;
  auto unit = read_null_if_present();
  if (!unit) return std::unexpected(std::move(unit.error()));
  if (!*unit) {
    if (auto value = peek_value(); !value) return std::unexpected(std::move(value.error()));
    return std::unexpected(refuse("unit"));
  }
  next = peek_token();
  if (!next) return std::unexpected(error_here("EOF while parsing an object"));
  if (*next != '}') return std::unexpected(error_here("expected value"));
  ++offset_;
  ++allowance_;
  return index;
}

// Consumes the opening bracket unchecked, so the caller must have seen it. Testing before
// decrementing keeps the unsigned counter from wrapping: from 128, 127 containers can be open at
// once and the next one is refused.
std::expected<void, Error> TextReader::enter_nesting() {
  if (allowance_ <= 1) return std::unexpected(error_at_next("recursion limit exceeded"));
  --allowance_;
  ++offset_;
  return {};
}

std::expected<void, Error> TextReader::end_object() {
  std::optional<char> next = peek_token();
  if (!next) return std::unexpected(error_at_next("EOF while parsing an object"));
  if (*next == '}') {
    ++offset_;
    return {};
  }
  if (*next == ',') return std::unexpected(error_at_next("trailing comma"));
  return std::unexpected(error_at_next("trailing characters"));
}

std::expected<void, Error> TextReader::end_array() {
  std::optional<char> next = peek_token();
  if (!next) return std::unexpected(error_at_next("EOF while parsing a list"));
  if (*next == ']') {
    ++offset_;
    return {};
  }
  // A body may stop early. If it took one element of `[1,2]`, the comma is consumed and the 2
  // gives "trailing characters"; after `[1,]` the error is "trailing comma".
  if (*next == ',') {
    ++offset_;
    if (peek_token() == ']') return std::unexpected(error_at_next("trailing comma"));
  }
  return std::unexpected(error_at_next("trailing characters"));
}

// An error without position is stamped only after the closing bracket has
// been looked for, so that "missing field" covers the record's brace.
std::expected<void, Error> TextReader::close_object(std::expected<void, Error> result) {
  if (result) return end_object();
  // The outcome of looking for the brace is dropped, as only the offset it leaves matters. For
  // `{"a":1}` with a field missing, the offset moves from 6 to 7 and the position covers all seven
  // bytes.
  if (!result.error().position()) {
    (void)end_object();
    return std::unexpected(stamp(std::move(result.error())));
  }
  return result;
}

std::expected<void, Error> TextReader::close_array(std::expected<void, Error> result) {
  if (result) return end_array();
  if (!result.error().position()) {
    (void)end_array();
    return std::unexpected(stamp(std::move(result.error())));
  }
  return result;
}

std::expected<void, Error> TextReader::finish() {
  if (peek_token()) return std::unexpected(error_at_next("trailing characters"));
  return {};
}

std::expected<std::optional<std::string_view>, Error> Members::next_key() {
  TextReader& r = reader_;
  std::optional<char> next = r.peek_token();
  if (!next) return std::unexpected(r.error_at_next("EOF while parsing an object"));
  if (*next == '}') return std::nullopt;
  // Only later members need a comma. In `{,"a":1}` the comma is taken for the first key and fails
  // with "key must be a string".
  if (first_) {
    first_ = false;
  } else if (*next == ',') {
    ++r.offset_;
    next = r.peek_token();
  } else {
    return std::unexpected(r.error_at_next("expected `,` or `}`"));
  }
  if (!next) return std::unexpected(r.error_at_next("EOF while parsing a value"));
  if (*next == '}') return std::unexpected(r.error_at_next("trailing comma"));
  if (*next != '"') return std::unexpected(r.error_at_next("key must be a string"));
  ++r.offset_;
  return r.parse_string_body();
}

// Consumes no string, so the view from next_key() is still valid afterwards. Until this call the
// offset has not passed the colon, which is where an error about the key gets its position.
std::expected<void, Error> Members::colon() {
  TextReader& r = reader_;
  std::optional<char> next = r.peek_token();
  if (!next) return std::unexpected(r.error_at_next("EOF while parsing an object"));
  if (*next != ':') return std::unexpected(r.error_at_next("expected `:`"));
  ++r.offset_;
  return {};
}

// Consumes the separating comma but not the element. Calling it again without reading the element
// fails with "expected `,` or `]`", since the element still stands next.
std::expected<bool, Error> Elements::next() {
  TextReader& r = reader_;
  std::optional<char> next = r.peek_token();
  if (!next) return std::unexpected(r.error_at_next("EOF while parsing a list"));
  if (*next == ']') return false;
  if (first_) {
    first_ = false;
    return true;
  }
  if (*next != ',') return std::unexpected(r.error_at_next("expected `,` or `]`"));
  ++r.offset_;
  next = r.peek_token();
  if (!next) return std::unexpected(r.error_at_next("EOF while parsing a value"));
  if (*next == ']') return std::unexpected(r.error_at_next("trailing comma"));
  return true;
}

}  // namespace json
