/*
 * Reads JSON directly from a string_view through one cursor, offset_, which the scalar, object,
 * array and skipping readers all share. A reader peeks past whitespace, picks a branch by the
 * first byte of the value, and passes control to a parse_ function that consumes the rest. Objects
 * and arrays take a nesting level, let a body pull entries through Members or Elements, then give
 * the level back and look for the closing bracket. read_tree recurses through that path to build a
 * Value or Content, while skip_value walks the same grammar with its own stack. Errors travel back
 * as std::expected values. Unescaped strings share the buffer scratch_, so a returned view must be
 * used or copied before the next string is parsed.
 */
#include "json/text_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/expected.hpp"
#include "common/utf8.hpp"

namespace json {
namespace {

// Accepts only the first byte, so a lone "-" passes here and is refused later by scan_number. A
// leading "+" or "." does not start a JSON number.
bool starts_number(char c) {
  return c == '-' || (c >= '0' && c <= '9');
}

std::string describe_number(const Number& number) {
  return std::visit(
      [](auto n) {
        // n is taken by value, so decltype(n) is the bare alternative type. With a const reference
        // parameter it would be const double& and this test would never match.
        if constexpr (std::is_same_v<decltype(n), double>) {
          return describe_float(n);
        } else {
          return describe_integer(n);
        }
      },
      number);
}

// Bytes that end a run of plain string text: the quote, the backslash,
// control characters, and non-ASCII bytes (checked as UTF-8).
constexpr std::array<bool, 256> string_stops = [] {
  // Built at compile time and indexed by byte value. DEL (0x7F) is not a stop, since JSON forbids
  // only the bytes below 0x20 in raw string text.
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  for (int c = 0x80; c < 0x100; ++c) stops[c] = true;
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for a byte that is no hex digit; parse_hex4 relies on the sign to spot it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decimal exponent of the first significant digit of a well-formed
// number, clamped; it tells an overflow from an underflow.
long long leading_exponent(std::string_view number) {
  // Runs after from_chars has reported a double out of range, a result that does not say in which
  // direction. "123.4e5" gives 5 + 3 - 1 = 7, as the value is 1.234e7; "0.001e2" gives 2 - 2 - 1 =
  // -1, as the value is 0.1.
  if (number.front() == '-') number.remove_prefix(1);
  std::size_t mark = number.find_first_of("eE");
  std::string_view mantissa = number.substr(0, mark);
  long long exponent = 0;
  if (mark != std::string_view::npos) {
    std::string_view digits = number.substr(mark + 1);
    bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    // Clamping at each step, not once at the end, keeps exponent * 10 far below the long long
    // limit however many digits the exponent has.
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  std::size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  // Leading zeros carry no weight. If the whole part has a nonzero digit, the digits after it up
  // to the point add to the exponent; otherwise the zeros that open the fraction subtract from it.
  std::size_t first = whole.find_first_not_of('0');
  if (first != std::string_view::npos) {
    return exponent + static_cast<long long>(whole.size() - first) - 1;
  }
  std::string_view fraction = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
  std::size_t first_fraction = fraction.find_first_not_of('0');
  return exponent - static_cast<long long>(first_fraction) - 1;
}

// Repeated keys are settled here, by tree type. For {"a":1,"a":2} a Value ends with a = 2, while
// any other tree gets both members appended in text order.
template <class Tree>
void add_member(typename Tree::Object& members, std::string key, Tree member) {
  if constexpr (std::is_same_v<Tree, Value>) {
    members.insert_or_assign(std::move(key), std::move(member));
  } else {
    members.emplace_back(std::move(key), std::move(member));
  }
}

}  // namespace

std::expected<char, Error> TextReader::peek_value() {
  std::optional<char> next = peek_token();
  if (!next) return std::unexpected(error_at_next("EOF while parsing a value"));
  return *next;
}

Error TextReader::error_here(std::string message) const {
  return Error(std::move(message), Position::covering(text_, offset_));
}

Error TextReader::error_at_next(std::string message) const {
  // The min keeps the covered range inside the text when the cursor already stands at its end.
  return Error(std::move(message), Position::covering(text_, std::min(offset_ + 1, text_.size())));
}

Error TextReader::stamp(Error error) const {
  // An error that already has a position keeps it, so the place nearest the cause wins as the
  // error passes outward through enclosing readers.
  if (!error.position()) error.stamp(Position::covering(text_, offset_));
  return error;
}

// Scalars are consumed to describe them, so a malformed one yields its own grammar error instead
// of a type mismatch: "nulx" gives "expected ident". On success the stamped position covers the
// whole scalar.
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
      // An array or object is named by its bracket alone. It is not entered, so the cursor stays
      // before the bracket and the allowance is unchanged.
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

std::expected<std::string_view, Error> TextReader::read_string(std::string_view expecting) {
  auto next = peek_value();
  TRY(next);
  // Only whitespace has been consumed at this point, so refuse can peek the same byte again and
  // judge the value from its start.
  if (*next != '"') return std::unexpected(refuse(expecting));
  ++offset_;
  return parse_string_body();
}

std::expected<bool, Error> TextReader::read_bool(std::string_view expecting) {
  auto next = peek_value();
  TRY(next);
  if (*next != 't' && *next != 'f') return std::unexpected(refuse(expecting));
  ++offset_;
  TRY(parse_ident(*next == 't' ? "rue" : "alse"));
  return *next == 't';
}

std::expected<Number, Error> TextReader::read_number(std::string_view expecting) {
  auto next = peek_value();
  TRY(next);
  if (!starts_number(*next)) return std::unexpected(refuse(expecting));
  return parse_number();
}

std::expected<bool, Error> TextReader::read_null_if_present() {
  // An empty optional compares unequal to 'n', so the end of the text gives false here and the
  // caller's next read reports it.
  if (peek_token() != 'n') return false;
  ++offset_;
  TRY(parse_ident("ull"));
  return true;
}

std::expected<std::size_t, Error> TextReader::variant_index(
    std::string_view name, std::span<const std::string_view> names) const {
  auto found = std::find(names.begin(), names.end(), name);
  // The name has been consumed by now, so the stamped position covers it.
  if (found == names.end()) return std::unexpected(stamp(unknown_variant(name, names)));
  return static_cast<std::size_t>(found - names.begin());
}

std::expected<std::size_t, Error> TextReader::read_unit_variant(
    std::span<const std::string_view> names) {
  auto next = peek_value();
  TRY(next);
  if (*next == '{') return read_variant_object(names);
  if (*next != '"') return std::unexpected(error_at_next("expected value"));
  ++offset_;
  auto name = parse_string_body();
  TRY(name);
  // The name may be a view into scratch_; it is turned into an index before any other string is
  // parsed.
  return variant_index(*name, names);
}

std::expected<std::size_t, Error> TextReader::read_variant_object(
    std::span<const std::string_view> names) {
  // Takes a level and steps over the brace, just as read_object does, so this form counts towards
  // the nesting limit too.
  TRY(enter_nesting());
  std::optional<char> next = peek_token();
  if (!next) return std::unexpected(error_at_next("EOF while parsing an object"));
  if (*next == '}') return std::unexpected(error_at_next("expected value"));
  if (*next != '"') return std::unexpected(error_at_next("key must be a string"));
  ++offset_;
  auto name = parse_string_body();
  TRY(name);
  // The key is judged before the colon and the value are read, so an unknown variant is reported
  // ahead of any fault in what follows it.
  auto index = variant_index(*name, names);
  TRY(index);
  next = peek_token();
  if (!next) return std::unexpected(error_at_next("EOF while parsing an object"));
  if (*next != ':') return std::unexpected(error_at_next("expected `:`"));
  ++offset_;
  auto unit = read_null_if_present();
  TRY(unit);
  if (!*unit) {
    TRY(peek_value());
    return std::unexpected(refuse("unit"));
  }
  next = peek_token();
  if (!next) return std::unexpected(error_here("EOF while parsing an object"));
  if (*next != '}') return std::unexpected(error_here("expected value"));
  ++offset_;
  // Gives back the level taken by enter_nesting. read_object does this itself, but this function
  // handles its braces by hand.
  ++allowance_;
  return index;
}

// The cursor must stand on the opening bracket, with whitespace already skipped, because one byte
// is consumed unchecked. Starting from 128, 127 brackets can be open at once and the next one is
// refused. This bound also limits the recursion depth of read_tree.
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
  // Reached when the body returned before next_key saw the closing brace, leaving members unread.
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
  // The comma is passed to see what follows it. If a body takes one element of [1,2], the cursor
  // moves to the 2 and the error is "trailing characters"; for [1,] it is "trailing comma".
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
  // The outcome of the end check is dropped on purpose: only its effect on the cursor matters, so
  // that the stamp can include the closing brace. The body's error is the one reported.
  if (!result.error().position()) {
    (void)end_object();
    return std::unexpected(stamp(std::move(result.error())));
  }
  // An error with a position was raised or stamped further in and passes through untouched.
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

// Expects the cursor after the opening brace or after a complete member value. The closing brace
// is left in place for end_object to consume.
std::expected<std::optional<std::string_view>, Error> Members::next_key() {
  TextReader& r = reader_;
  std::optional<char> next = r.peek_token();
  if (!next) return std::unexpected(r.error_at_next("EOF while parsing an object"));
  if (*next == '}') return std::nullopt;
  // The first key needs no comma before it. For "{," the comma falls through to the quote check
  // and gives "key must be a string".
  if (first_) {
    first_ = false;
  } else if (*next == ',') {
    ++r.offset_;
    next = r.peek_token();
  } else {
    return std::unexpected(r.error_at_next("expected `,` or `}`"));
  }
  if (!next) return std::unexpected(r.error_at_next("EOF while parsing a value"));
  // A brace can be met here only after a comma, since the check above has already returned for an
  // object that ends normally.
  if (*next == '}') return std::unexpected(r.error_at_next("trailing comma"));
  if (*next != '"') return std::unexpected(r.error_at_next("key must be a string"));
  ++r.offset_;
  // The view is wrapped in an engaged optional, so an empty key "" stays distinct from the nullopt
  // that marks the end of the object.
  return r.parse_string_body();
}

std::expected<void, Error> Members::colon() {
  TextReader& r = reader_;
  std::optional<char> next = r.peek_token();
  if (!next) return std::unexpected(r.error_at_next("EOF while parsing an object"));
  if (*next != ':') return std::unexpected(r.error_at_next("expected `:`"));
  ++r.offset_;
  return {};
}

// Only checks separators and leaves the element unread. The caller must consume it before calling
// again, or the next call finds the element where it wants a comma. For "[," this returns true and
// the value reader then rejects the comma.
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

std::expected<void, Error> TextReader::parse_ident(std::string_view rest) {
  // Matches the letters after the first, which the caller has consumed. Each byte is consumed
  // before it is compared, so the error covers the wrong one. Nothing after the word is checked:
  // in "nullx" the x is left to whatever reads next.
  for (char expected : rest) {
    if (offset_ == text_.size()) return std::unexpected(error_here("EOF while parsing a value"));
    if (text_[offset_++] != expected) return std::unexpected(error_here("expected ident"));
  }
  return {};
}

std::expected<std::uint16_t, Error> TextReader::parse_hex4() {
  // The subtraction cannot wrap, since offset_ never passes the end of the text.
  if (text_.size() - offset_ < 4) {
    offset_ = text_.size();
    return std::unexpected(error_here("EOF while parsing a string"));
  }
  unsigned value = 0;
  bool valid = true;
  // All four bytes are consumed before the verdict, so the error covers the whole group. "20AC"
  // builds 0x2, 0x20, 0x20A, 0x20AC. An invalid digit is masked to 0xF, but valid is then false
  // and the value is discarded.
  for (std::size_t i = 0; i < 4; ++i) {
    int digit = hex_value(text_[offset_ + i]);
    valid = valid && digit >= 0;
    value = value << 4 | static_cast<unsigned>(digit & 0xF);
  }
  offset_ += 4;
  if (!valid) return std::unexpected(error_here("invalid escape"));
  return static_cast<std::uint16_t>(value);
}

// Starts after the backslash. With keep false the same checks run but scratch_ is left alone,
// which lets skip_string_body validate escapes without building text.
std::expected<void, Error> TextReader::parse_escape(bool keep) {
  if (offset_ == text_.size()) return std::unexpected(error_here("EOF while parsing a string"));
  char c = text_[offset_++];
  char plain = 0;
  switch (c) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return std::unexpected(error_here("invalid escape"));
  }
  if (c != 'u') {
    if (keep) scratch_ += plain;
    return {};
  }
  auto first = parse_hex4();
  TRY(first);
  char32_t unit = *first;
  // A low surrogate has meaning only as the second half of a pair, so it cannot come first.
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    return std::unexpected(error_here("lone leading surrogate in hex escape"));
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    for (char expected : {'\\', 'u'}) {
      if (offset_ == text_.size()) return std::unexpected(error_here("EOF while parsing a string"));
      if (text_[offset_++] != expected) {
        return std::unexpected(error_here("unexpected end of hex escape"));
      }
    }
    auto second = parse_hex4();
    TRY(second);
    if (*second < 0xDC00 || *second > 0xDFFF) {
      return std::unexpected(error_here("lone leading surrogate in hex escape"));
    }
    unit = 0x10000 + ((unit - 0xD800) << 10 | (*second - 0xDC00));
  }
  if (keep) tarnhold::append_utf8(scratch_, unit);
  return {};
}

// Strings without escapes are handed out as views of the text itself.
std::expected<std::string_view, Error> TextReader::parse_string_body() {
  bool escaped = false;
  // Ends the life of any earlier view that pointed into scratch_. Views into the text itself are
  // unaffected.
  scratch_.clear();
  std::size_t run_start = offset_;
  while (true) {
    // The cast to unsigned char is needed because char may be signed, and a byte such as 0xC3
    // would then become a negative index.
    while (offset_ < text_.size() && !string_stops[static_cast<unsigned char>(text_[offset_])]) {
      ++offset_;
    }
    if (offset_ == text_.size()) return std::unexpected(error_here("EOF while parsing a string"));
    auto c = static_cast<unsigned char>(text_[offset_]);
    if (c >= 0x80) {
      auto decoded = tarnhold::decode_utf8(text_.substr(offset_));
      if (!decoded) return std::unexpected(error_at_next("invalid unicode code point"));
      // A valid multi-byte character stays part of the current run; only the cursor moves, so
      // non-ASCII text alone never causes a copy.
      offset_ += decoded->length;
      continue;
    }
    if (c == '"') {
      std::string_view run = text_.substr(run_start, offset_ - run_start);
      ++offset_;
      if (!escaped) return run;
      scratch_ += run;
      return std::string_view(scratch_);
    }
    if (c == '\\') {
      // Copies the plain run before the escape, then lets parse_escape append its character. For
      // a\nb the buffer receives "a", a line feed and, at the closing quote, "b". The next run
      // must start after the escape, or its raw bytes would be copied as well.
      scratch_ += text_.substr(run_start, offset_ - run_start);
      escaped = true;
      ++offset_;
      TRY(parse_escape(true));
      run_start = offset_;
      continue;
    }
    ++offset_;
    return std::unexpected(
        error_here("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

// Mirrors parse_string_body, with the same checks and messages, but keeps no run and leaves
// scratch_ alone. A change to the accepted string grammar belongs in both.
std::expected<void, Error> TextReader::skip_string_body() {
  while (true) {
    while (offset_ < text_.size() && !string_stops[static_cast<unsigned char>(text_[offset_])]) {
      ++offset_;
    }
    if (offset_ == text_.size()) return std::unexpected(error_here("EOF while parsing a string"));
    auto c = static_cast<unsigned char>(text_[offset_]);
    if (c >= 0x80) {
      auto decoded = tarnhold::decode_utf8(text_.substr(offset_));
      if (!decoded) return std::unexpected(error_at_next("invalid unicode code point"));
      offset_ += decoded->length;
    } else if (c == '"') {
      ++offset_;
      return {};
    } else if (c == '\\') {
      ++offset_;
      TRY(parse_escape(false));
    } else {
      ++offset_;
      return std::unexpected(
          error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
  }
}

// Checks the JSON number grammar and leaves the cursor after the last byte that belongs to the
// number. The caller must have seen a minus sign or a digit. A fraction or exponent clears
// integral even for a whole value, so "1.0" and "1e5" both become doubles.
std::expected<void, Error> TextReader::scan_number(bool& integral) {
  integral = true;
  if (text_[offset_] == '-') ++offset_;
  if (offset_ == text_.size()) return std::unexpected(error_here("EOF while parsing a value"));
  char first = text_[offset_++];
  // A leading zero must stand alone: "0" and "0.5" pass, "01" is refused.
  if (first == '0') {
    if (offset_ < text_.size() && is_digit(text_[offset_])) {
      return std::unexpected(error_at_next("invalid number"));
    }
  } else if (is_digit(first)) {
    while (offset_ < text_.size() && is_digit(text_[offset_])) ++offset_;
  } else {
    return std::unexpected(error_here("invalid number"));
  }
  if (offset_ < text_.size() && text_[offset_] == '.') {
    integral = false;
    ++offset_;
    if (offset_ == text_.size()) return std::unexpected(error_at_next("EOF while parsing a value"));
    if (!is_digit(text_[offset_])) return std::unexpected(error_at_next("invalid number"));
    while (offset_ < text_.size() && is_digit(text_[offset_])) ++offset_;
  }
  if (offset_ < text_.size() && (text_[offset_] == 'e' || text_[offset_] == 'E')) {
    integral = false;
    ++offset_;
    if (offset_ < text_.size() && (text_[offset_] == '+' || text_[offset_] == '-')) ++offset_;
    if (offset_ == text_.size()) return std::unexpected(error_here("EOF while parsing a value"));
    if (!is_digit(text_[offset_++])) return std::unexpected(error_here("invalid number"));
    while (offset_ < text_.size() && is_digit(text_[offset_])) ++offset_;
  }
  return {};
}

std::expected<void, Error> TextReader::skip_number() {
  bool integral = true;
  return scan_number(integral);
}

std::expected<Number, Error> TextReader::parse_number() {
  std::size_t start = offset_;
  bool integral = true;
  TRY(scan_number(integral));
  std::string_view number = text_.substr(start, offset_ - start);
  bool negative = number.front() == '-';
  if (integral) {
    std::string_view digits = number.substr(negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Digits beyond the u64 range make from_chars fail, and control falls through to the double
    // conversion: 18446744073709551615 stays an integer, 18446744073709551616 does not.
    if (ec == std::errc()) {
      constexpr std::uint64_t i64_floor_magnitude = std::uint64_t{1} << 63;
      if (!negative) return Number(magnitude);
      // An integer type has no negative zero, so "-0" becomes a double to keep its sign.
      if (magnitude == 0) return Number(-0.0);
      if (magnitude <= i64_floor_magnitude) {
        // Unsigned negation wraps and the cast reads the result as two's complement: 5 becomes
        // 2^64 - 5, which is -5. It also handles a magnitude of 2^63, the lowest i64, which could
        // not be negated as a positive i64.
        return Number(static_cast<std::int64_t>(0 - magnitude));
      }
    }
  }
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large is an error, too small becomes a signed zero: 1e400 has leading exponent 400 and
    // is refused, while -1e-400 gives -0.0.
    if (leading_exponent(number) > 0) return std::unexpected(error_here("number out of range"));
    value = negative ? -0.0 : 0.0;
  }
  return Number(value);
}

template <class Tree>
std::expected<Tree, Error> TextReader::read_tree() {
  auto next = peek_value();
  TRY(next);
  switch (*next) {
    case 'n':
    case 't':
    case 'f': {
      ++offset_;
      std::string_view rest = *next == 'n' ? "ull" : *next == 't' ? "rue" : "alse";
      TRY(parse_ident(rest));
      if (*next == 'n') return Tree();
      return Tree(*next == 't');
    }
    case '"': {
      ++offset_;
      auto text = parse_string_body();
      TRY(text);
      return Tree(std::string(*text));
    }
    case '[': {
      typename Tree::Array elements;
      // The lambda calls read_tree again for each element. read_array has taken a nesting level by
      // then, so deep input ends in an error before the recursion can run on unbounded.
      auto read = read_array([&](Elements& more) -> std::expected<void, Error> {
        while (true) {
          auto present = more.next();
          TRY(present);
          if (!*present) return {};
          auto element = read_tree<Tree>();
          TRY(element);
          elements.push_back(std::move(*element));
        }
      });
      TRY(read);
      return Tree(std::move(elements));
    }
    case '{': {
      typename Tree::Object members;
      auto read = read_object([&](Members& more) -> std::expected<void, Error> {
        while (true) {
          auto key = more.next_key();
          TRY(key);
          if (!*key) return {};
          // The key must be copied before its value is read: the view may point into scratch_,
          // which the next string clears.
          std::string name(**key);
          TRY(more.colon());
          auto member = read_tree<Tree>();
          TRY(member);
          add_member<Tree>(members, std::move(name), std::move(*member));
        }
      });
      TRY(read);
      return Tree(std::move(members));
    }
    default: {
      if (*next != '-' && (*next < '0' || *next > '9')) {
        return std::unexpected(error_at_next("expected value"));
      }
      auto number = parse_number();
      TRY(number);
      // Passes on the exact alternative, so the tree is constructed from a u64, an i64 or a double
      // as the text was classified.
      return std::visit([](auto n) { return Tree(n); }, *number);
    }
  }
}

std::expected<Value, Error> TextReader::read_value() {
  return read_tree<Value>();
}

std::expected<Content, Error> TextReader::read_content() {
  return read_tree<Content>();
}

std::expected<void, Error> TextReader::skip_value() {
  // One byte per open bracket: the skipper keeps its own stack, so depth
  // costs memory, not machine stack.
  std::vector<char> open;
  // Must be called with the cursor on the key's opening quote. It leaves the cursor after the
  // colon, where the outer loop expects a value.
  auto key_and_colon = [&]() -> std::expected<void, Error> {
    ++offset_;
    TRY(skip_string_body());
    std::optional<char> next = peek_token();
    if (!next) return std::unexpected(error_at_next("EOF while parsing an object"));
    if (*next != ':') return std::unexpected(error_at_next("expected `:`"));
    ++offset_;
    return {};
  };
  while (true) {
    auto next = peek_value();
    TRY(next);
    // Means that a value is complete. Empty containers count as well, since both their brackets
    // are consumed on the spot and nothing is pushed.
    bool scalar = true;
    switch (*next) {
      case 'n':
      case 't':
      case 'f': {
        ++offset_;
        std::string_view rest = *next == 'n' ? "ull" : *next == 't' ? "rue" : "alse";
        TRY(parse_ident(rest));
        break;
      }
      case '"':
        ++offset_;
        TRY(skip_string_body());
        break;
      case '[': {
        ++offset_;
        std::optional<char> inner = peek_token();
        if (!inner) return std::unexpected(error_at_next("EOF while parsing a list"));
        if (*inner == ']') {
          ++offset_;
        } else {
          open.push_back('[');
          scalar = false;
        }
        break;
      }
      case '{': {
        ++offset_;
        std::optional<char> inner = peek_token();
        if (!inner) return std::unexpected(error_at_next("EOF while parsing an object"));
        if (*inner == '}') {
          ++offset_;
        } else if (*inner == '"') {
          TRY(key_and_colon());
          open.push_back('{');
          scalar = false;
        } else {
          return std::unexpected(error_at_next("key must be a string"));
        }
        break;
      }
      default:
        if (*next != '-' && (*next < '0' || *next > '9')) {
          return std::unexpected(error_at_next("expected value"));
        }
        TRY(skip_number());
    }
    if (!scalar) continue;
    // Close every bracket that ends here, up to the next comma.
    while (true) {
      // The outermost value is complete. What follows it is not examined, so the caller judges any
      // trailing text.
      if (open.empty()) return {};
      const char bracket = open.back();
      const char closing = bracket == '[' ? ']' : '}';
      std::optional<char> after = peek_token();
      if (!after) {
        return std::unexpected(error_at_next(bracket == '[' ? "EOF while parsing a list"
                                                            : "EOF while parsing an object"));
      }
      if (*after == closing) {
        ++offset_;
        open.pop_back();
        // The closed container is itself a finished value of its parent, so the check repeats one
        // level up. In [1,{"a":2}] the 2 is followed by "}", then "]", and the stack is empty.
        continue;
      }
      if (*after != ',') {
        return std::unexpected(
            error_at_next(bracket == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      }
      ++offset_;
      std::optional<char> following = peek_token();
      if (!following) return std::unexpected(error_at_next("EOF while parsing a value"));
      if (*following == closing) return std::unexpected(error_at_next("trailing comma"));
      // Inside an object the next key and colon are consumed here, so the outer loop starts at a
      // value whichever bracket is open.
      if (bracket == '{') {
        if (*following != '"') return std::unexpected(error_at_next("key must be a string"));
        TRY(key_and_colon());
      }
      break;
    }
  }
}

std::expected<Value, Error> parse(std::string_view text) {
  TextReader reader(text);
  TRY_ASSIGN(Value value, reader.read_value());
  // read_value stops right after the value, so without this check a text such as "1 2" would be
  // accepted as 1.
  TRY(reader.finish());
  return value;
}

}  // namespace json
