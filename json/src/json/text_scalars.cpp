/*
 * Turns the bytes of literals, strings and numbers into values, with skipping variants that make
 * the same checks but produce nothing. Strings are scanned in runs that are copied into scratch_
 * only when an escape makes the result differ from the text. Numbers go through scan_number for
 * the grammar first, then through std::from_chars for the value. Errors raised after consuming the
 * bad byte use error_here and those raised before it use error_at_next, so that either way the
 * position covers that byte.
 */
#include <array>
#include <charconv>
#include <cmath>

#include "common/utf8.hpp"
#include "json/text_reader.hpp"

namespace json {
namespace {

// Bytes that end a run of plain string text: the quote, the backslash,
// control characters, and non-ASCII bytes (checked as UTF-8).
constexpr std::array<bool, 256> string_stops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  // The counter is an int because it has to reach 0x100, which a byte cannot hold.
  for (int c = 0x80; c < 0x100; ++c) stops[c] = true;
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for a byte that is not a hex digit; parse_hex4 relies on the negative value to spot it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decimal exponent of the first significant digit of a well-formed
// number, clamped; it tells an overflow from an underflow.
long long leading_exponent(std::string_view number) {
  if (number.front() == '-') number.remove_prefix(1);
  std::size_t mark = number.find_first_of("eE");
  std::string_view mantissa = number.substr(0, mark);
  long long exponent = 0;
  if (mark != std::string_view::npos) {
    std::string_view digits = number.substr(mark + 1);
    bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    // The cap is applied at each digit, so an exponent of any length cannot overflow the long
    // long: the largest intermediate is about ten times the cap.
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  std::size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  std::size_t first = whole.find_first_not_of('0');
  if (first != std::string_view::npos) {
    // For `123.4e5` the whole part has three digits from the first significant one, giving 5 + 3 -
    // 1 = 7, as in 1.234e7.
    return exponent + static_cast<long long>(whole.size() - first) - 1;
  }
  std::string_view fraction = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
  std::size_t first_fraction = fraction.find_first_not_of('0');
  // For `0.001e-5` the first nonzero digit is at index 2 of the fraction, giving -5 - 2 - 1 = -8,
  // as in 1e-8.
  return exponent - static_cast<long long>(first_fraction) - 1;
}

}  // namespace

// The caller has consumed the first letter. Nothing after the last expected letter is examined, so
// in `nullx` the x is left to be judged as the next token.
std::expected<void, Error> TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (offset_ == text_.size()) return std::unexpected(error_here("EOF while parsing a value"));
    if (text_[offset_++] != expected) return std::unexpected(error_here("expected ident"));
  }
  return {};
}

std::expected<std::uint16_t, Error> TextReader::parse_hex4() {
  // The offset never exceeds the size, so the subtraction cannot wrap. Moving to the end makes the
  // error cover the rest of the text.
  if (text_.size() - offset_ < 4) {
    offset_ = text_.size();
    return std::unexpected(error_here("EOF while parsing a string"));
  }
  unsigned value = 0;
  bool valid = true;
  for (std::size_t i = 0; i < 4; ++i) {
    int digit = hex_value(text_[offset_ + i]);
    valid = valid && digit >= 0;
    // The mask turns the -1 of a bad digit into harmless low bits; the value is discarded then,
    // but only after all four bytes are consumed, so the error covers them.
    value = value << 4 | static_cast<unsigned>(digit & 0xF);
  }
  offset_ += 4;
  if (!valid) return std::unexpected(error_here("invalid escape"));
  return static_cast<std::uint16_t>(value);
}

// Expects the backslash to be consumed already. With keep false the same checks run but scratch_
// is left untouched.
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
  if (!first) return std::unexpected(std::move(first.error()));
  char32_t unit = *first;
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
    if (!second) return std::unexpected(std::move(second.error()));
    if (*second < 0xDC00 || *second > 0xDFFF) {
      return std::unexpected(error_here("lone leading surrogate in hex escape"));
    }
    // Each half contributes ten bits. For D83D and DE00 that is 0x3D << 10 | 0x200 = 0xF600, and
    // adding 0x10000 gives U+1F600.
    unit = 0x10000 + ((unit - 0xD800) << 10 | (*second - 0xDC00));
  }
  if (keep) tarnhold::append_utf8(scratch_, unit);
  return {};
}

// Strings without escapes are handed out as views of the text itself.
std::expected<std::string_view, Error> TextReader::parse_string_body() {
  bool escaped = false;
  // Clearing here ends the life of any view previously returned from scratch_. From now on
  // run_start marks the first byte not yet copied there.
  scratch_.clear();
  std::size_t run_start = offset_;
  while (true) {
    // The cast matters where char is signed: a byte from 0x80 up would otherwise become a negative
    // index.
    while (offset_ < text_.size() && !string_stops[static_cast<unsigned char>(text_[offset_])]) {
      ++offset_;
    }
    if (offset_ == text_.size()) return std::unexpected(error_here("EOF while parsing a string"));
    auto c = static_cast<unsigned char>(text_[offset_]);
    if (c >= 0x80) {
      auto decoded = tarnhold::decode_utf8(text_.substr(offset_));
      if (!decoded) return std::unexpected(error_at_next("invalid unicode code point"));
      // A valid multi-byte character stays part of the current run, so non-ASCII text alone does
      // not force a copy.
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
      // The run before the backslash goes in first to keep the order. For `ab\ncd` scratch_
      // receives "ab", then the newline, then "cd" at the closing quote.
      scratch_ += text_.substr(run_start, offset_ - run_start);
      escaped = true;
      ++offset_;
      if (auto escape = parse_escape(true); !escape) return std::unexpected(escape.error());
      run_start = offset_;
      continue;
    }
    ++offset_;
    return std::unexpected(
        error_here("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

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
      if (auto escape = parse_escape(false); !escape) return escape;
    } else {
      ++offset_;
      return std::unexpected(
          error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
  }
}

// Reads the current byte without a bounds check, so the offset must be inside the text. It stops
// at the first byte that cannot continue the number and leaves judging that byte to the next read.
std::expected<void, Error> TextReader::scan_number(bool& integral) {
  integral = true;
  if (text_[offset_] == '-') ++offset_;
  if (offset_ == text_.size()) return std::unexpected(error_here("EOF while parsing a value"));
  char first = text_[offset_++];
  if (first == '0') {
    // A leading zero must stand alone: `0` and `0.5` pass, `01` fails with the 1 included in the
    // position.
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
    // The increment happens even when the byte is no digit, so error_here covers it.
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
  if (auto scanned = scan_number(integral); !scanned) return std::unexpected(scanned.error());
  std::string_view number = text_.substr(start, offset_ - start);
  bool negative = number.front() == '-';
  if (integral) {
    // The sign is removed because from_chars accepts no minus for an unsigned type. Integers that
    // do not fit, such as 18446744073709551616, fall through to the double conversion below.
    std::string_view digits = number.substr(negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec == std::errc()) {
      constexpr std::uint64_t i64_floor_magnitude = std::uint64_t{1} << 63;
      if (!negative) return Number(magnitude);
      // An integer zero has no sign, so `-0` becomes a double to keep it.
      if (magnitude == 0) return Number(-0.0);
      if (magnitude <= i64_floor_magnitude) {
        // Unsigned subtraction wraps: 5 becomes 2^64 - 5, which converts to -5. It also handles a
        // magnitude of 2^63, whose negation as a signed value would start from a number that i64
        // cannot hold.
        return Number(static_cast<std::int64_t>(0 - magnitude));
      }
    }
  }
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars reports overflow and underflow alike and leaves value unset, so the exponent
  // decides: `1e400` is an error, while `-1e-400` becomes -0.0.
  if (ec == std::errc::result_out_of_range) {
    if (leading_exponent(number) > 0) return std::unexpected(error_here("number out of range"));
    value = negative ? -0.0 : 0.0;
  }
  return Number(value);
}

}  // namespace json
