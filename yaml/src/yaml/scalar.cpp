#include "yaml/scalar.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "common/utf8.hpp"

namespace tarnhold {
namespace {

constexpr YamlUint128 kUint128Max = ~YamlUint128{0};
constexpr YamlUint128 kInt128MinMagnitude = YamlUint128{1} << 127;

bool is_decimal_digit(char c) {
  return c >= '0' && c <= '9';
}

int digit_value(char c, unsigned base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// Digits of `base`, at least one, within 128 bits. The base is a constant so
// that the overflow check divides by a constant, not through a 128-bit call.
template <unsigned base>
std::optional<YamlUint128> digits_value(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  YamlUint128 value = 0;
  for (char c : digits) {
    const int d = digit_value(c, base);
    if (d < 0) return std::nullopt;
    if (value > (kUint128Max - static_cast<unsigned>(d)) / base) return std::nullopt;
    value = value * base + static_cast<unsigned>(d);
  }
  return value;
}

// The prefix forms, or decimal digits; `zero_padding` allows "007".
std::optional<YamlUint128> magnitude_form(std::string_view text, bool zero_padding) {
  if (text.size() >= 2 && text[0] == '0') {
    switch (text[1]) {
      case 'x':
        return digits_value<16>(text.substr(2));
      case 'o':
        return digits_value<8>(text.substr(2));
      case 'b':
        return digits_value<2>(text.substr(2));
      default:
        if (!zero_padding) return std::nullopt;
    }
  }
  return digits_value<10>(text);
}

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_decimal_digit(c)) return false;
  }
  return true;
}

std::string_view without_sign(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return text;
}

// Advances past a run of digits; tells whether there was one.
bool skip_digits(std::string_view text, std::size_t& at) {
  const std::size_t from = at;
  while (at < text.size() && is_decimal_digit(text[at])) ++at;
  return at > from;
}

bool is_float_syntax(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  bool digits = skip_digits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits = skip_digits(text, at) || digits;
  }
  if (!digits) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (!skip_digits(text, at)) return false;
  }
  return at == text.size();
}

}  // namespace

bool is_null_word(std::string_view text) {
  return text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> bool_word(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

bool is_infinity_or_nan_word(std::string_view text) {
  std::string_view unsigned_text = without_sign(text);
  if (unsigned_text == ".inf" || unsigned_text == ".Inf" || unsigned_text == ".INF") return true;
  return text == ".nan" || text == ".NaN" || text == ".NAN";
}

std::optional<YamlInteger> unsigned_integer_form(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  std::optional<YamlUint128> magnitude = magnitude_form(text, false);
  if (!magnitude) return std::nullopt;
  return YamlInteger{*magnitude, false};
}

std::optional<YamlInteger> integer_form(std::string_view text) {
  if (text.empty() || text[0] != '-') return unsigned_integer_form(text);
  std::optional<YamlUint128> magnitude = magnitude_form(text.substr(1), false);
  if (!magnitude || *magnitude > kInt128MinMagnitude) return std::nullopt;
  return YamlInteger{*magnitude, true};
}

bool is_zero_padded_digits(std::string_view text) {
  text = without_sign(text);
  return text.size() >= 2 && text[0] == '0' && is_digits(text);
}

std::optional<double> finite_float_form(std::string_view text) {
  if (!is_float_syntax(text)) return std::nullopt;
  std::string_view number = text[0] == '+' ? text.substr(1) : text;
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    // from_chars refuses underflow and overflow alike; only overflow is
    // infinite.
    value = std::strtod(std::string(number).c_str(), nullptr);
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

bool reads_as_non_string(std::string_view text) {
  if (text.empty() || is_null_word(text) || bool_word(text) || is_infinity_or_nan_word(text)) {
    return true;
  }
  std::string_view magnitude = without_sign(text);
  std::optional<YamlUint128> value = magnitude_form(magnitude, true);
  if (value && !(text[0] == '-' && *value > kInt128MinMagnitude)) return true;
  return finite_float_form(text).has_value();
}

std::string decimal_text(YamlUint128 value) {
  char buffer[40];
  char* at = buffer + sizeof buffer;
  do {
    *--at = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(at, buffer + sizeof buffer);
}

namespace {

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

YamlScalarValue value_of(YamlScalarKind kind) {
  YamlScalarValue value;
  value.kind = kind;
  return value;
}

YamlScalarValue bool_value(bool b) {
  YamlScalarValue result = value_of(YamlScalarKind::Bool);
  result.boolean = b;
  return result;
}

YamlScalarValue non_finite_value(std::string_view text) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const bool nan = text == ".nan" || text == ".NaN" || text == ".NAN";
  YamlScalarValue result = value_of(YamlScalarKind::NonFinite);
  result.floating =
      nan ? std::numeric_limits<double>::quiet_NaN() : (text[0] == '-' ? -infinity : infinity);
  return result;
}

std::optional<YamlScalarValue> integer_value(std::string_view text) {
  std::optional<YamlInteger> integer = integer_form(text);
  if (!integer) return std::nullopt;
  YamlScalarValue result = value_of(YamlScalarKind::Integer);
  result.integer = *integer;
  return result;
}

std::optional<YamlScalarValue> float_value(std::string_view text) {
  if (is_infinity_or_nan_word(text)) return non_finite_value(text);
  if (is_zero_padded_digits(text)) return std::nullopt;
  std::optional<double> value = finite_float_form(text);
  if (!value) return std::nullopt;
  YamlScalarValue result = value_of(YamlScalarKind::Float);
  result.floating = *value;
  return result;
}

}  // namespace

YamlCoreTag classify_tag(bool tagged, std::string_view tag) {
  if (!tagged) return YamlCoreTag::None;
  if (tag.starts_with('!')) return YamlCoreTag::Local;
  if (!tag.starts_with(kCoreTagPrefix)) return YamlCoreTag::Other;
  std::string_view name = tag.substr(kCoreTagPrefix.size());
  if (name == "null") return YamlCoreTag::Null;
  if (name == "bool") return YamlCoreTag::Bool;
  if (name == "int") return YamlCoreTag::Int;
  if (name == "float") return YamlCoreTag::Float;
  return YamlCoreTag::Other;
}

YamlScalarValue resolve_plain_scalar(std::string_view text) {
  if (text.empty() || is_null_word(text)) return value_of(YamlScalarKind::Null);
  if (std::optional<bool> b = bool_word(text)) return bool_value(*b);
  if (std::optional<YamlScalarValue> integer = integer_value(text)) return *integer;
  if (std::optional<YamlScalarValue> floating = float_value(text)) return *floating;
  return value_of(YamlScalarKind::String);
}

std::optional<YamlScalarValue> resolve_tagged_scalar(YamlCoreTag tag, std::string_view text) {
  switch (tag) {
    case YamlCoreTag::Null:
      if (is_null_word(text)) return value_of(YamlScalarKind::Null);
      return std::nullopt;
    case YamlCoreTag::Bool:
      if (std::optional<bool> b = bool_word(text)) return bool_value(*b);
      return std::nullopt;
    case YamlCoreTag::Int:
      return integer_value(text);
    case YamlCoreTag::Float:
      return float_value(text);
    default:
      return std::nullopt;
  }
}

namespace {

constexpr std::string_view kLeadingIndicators = "#,[]{}&*!|>'\"%@`";
constexpr char32_t kEnd = 0xFFFFFFFF;

// Printable characters stand as they are in every style; the others must be
// escaped in double quotes.
constexpr bool is_yaml_printable(char32_t c) {
  return c == U'\n' || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr bool is_yaml_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_blank_or_end(char32_t c) {
  return c == U' ' || c == U'\t' || c == kEnd || is_yaml_line_break(c);
}

// The characters of a text one by one, with a mark past the end; bytes that
// are not UTF-8 count as one unprintable character each.
class CharCursor {
 public:
  explicit CharCursor(std::string_view text) : rest_(text) { advance(); }

  char32_t current() const { return current_; }
  void advance() {
    if (rest_.empty()) {
      current_ = kEnd;
      return;
    }
    std::optional<DecodedChar> c = decode_utf8(rest_);
    current_ = c ? c->value : 0xFFFE;
    rest_.remove_prefix(c ? c->length : 1);
  }

 private:
  std::string_view rest_;
  char32_t current_ = kEnd;
};

}  // namespace

YamlRequestedStyle requested_text_style(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return YamlRequestedStyle::Literal;
  if (reads_as_non_string(text)) return YamlRequestedStyle::SingleQuoted;
  return YamlRequestedStyle::Any;
}

YamlScalarAnalysis analyze_scalar(std::string_view text) {
  YamlScalarAnalysis result;
  if (text.empty()) {
    result.plain_allowed = false;
    return result;
  }
  if (text.starts_with("---") || text.starts_with("...") ||
      kLeadingIndicators.find(text[0]) != std::string_view::npos) {
    result.plain_allowed = false;
  }
  bool special = false;
  bool space_break = false;
  bool break_space = false;
  char32_t previous = kEnd;
  CharCursor cursor(text);
  for (bool first = true; cursor.current() != kEnd; first = false) {
    const char32_t c = cursor.current();
    cursor.advance();
    const char32_t next = cursor.current();
    if (first && (c == U'?' || c == U':' || c == U'-') && is_blank_or_end(next)) {
      result.plain_allowed = false;
    }
    if ((c == U':' && is_blank_or_end(next)) || (c == U'#' && previous == U' ')) {
      result.plain_allowed = false;
    }
    if (!is_yaml_printable(c)) special = true;
    if (is_yaml_line_break(c)) {
      result.has_line_break = true;
      if (previous == U' ') space_break = true;
      if (next == U' ') break_space = true;
    }
    previous = c;
  }
  const bool trailing_space = previous == U' ';
  if (text[0] == ' ' || trailing_space || result.has_line_break || special) {
    result.plain_allowed = false;
  }
  if (special || space_break || break_space) result.single_quoted_allowed = false;
  if (special || space_break || trailing_space) result.literal_allowed = false;
  return result;
}

YamlWrittenStyle resolve_scalar_style(const YamlScalarAnalysis& analysis,
                                      YamlRequestedStyle requested, bool simple_key) {
  switch (requested) {
    case YamlRequestedStyle::Plain:
      return YamlWrittenStyle::Plain;
    case YamlRequestedStyle::Literal:
      return analysis.literal_allowed && !simple_key ? YamlWrittenStyle::Literal
                                                     : YamlWrittenStyle::DoubleQuoted;
    case YamlRequestedStyle::Any:
      if (analysis.plain_allowed) return YamlWrittenStyle::Plain;
      [[fallthrough]];
    case YamlRequestedStyle::SingleQuoted:
      break;
  }
  return analysis.single_quoted_allowed ? YamlWrittenStyle::SingleQuoted
                                        : YamlWrittenStyle::DoubleQuoted;
}

namespace {

struct Char {
  char32_t value;
  std::string_view bytes;
};

// Calls each(c) for the characters of valid UTF-8 text.
template <class Each>
void for_each_char(std::string_view text, Each&& each) {
  while (!text.empty()) {
    std::optional<DecodedChar> c = decode_utf8(text);
    const std::size_t length = c ? c->length : 1;
    each(Char{c ? c->value : 0xFFFD, text.substr(0, length)});
    text.remove_prefix(length);
  }
}

void append_single_quoted(std::string& out, std::string_view text, std::size_t indent) {
  out += '\'';
  bool after_break = false;
  for_each_char(text, [&](Char c) {
    if (is_yaml_line_break(c.value)) {
      out += c.bytes;
      after_break = true;
      return;
    }
    if (after_break) out.append(indent, ' ');
    after_break = false;
    if (c.value == U'\'') out += '\'';
    out += c.bytes;
  });
  if (after_break) out.append(indent, ' ');
  out += '\'';
}

std::optional<char> short_escape(char32_t c) {
  switch (c) {
    case 0x00:
      return '0';
    case 0x07:
      return 'a';
    case 0x08:
      return 'b';
    case 0x09:
      return 't';
    case 0x0A:
      return 'n';
    case 0x0B:
      return 'v';
    case 0x0C:
      return 'f';
    case 0x0D:
      return 'r';
    case 0x1B:
      return 'e';
    case 0x22:
      return '"';
    case 0x5C:
      return '\\';
    case 0x85:
      return 'N';
    case 0x2028:
      return 'L';
    case 0x2029:
      return 'P';
    default:
      return std::nullopt;
  }
}

void append_double_quoted(std::string& out, std::string_view text) {
  out += '"';
  for_each_char(text, [&](Char c) {
    if (std::optional<char> escape = short_escape(c.value)) {
      out += '\\';
      out += *escape;
    } else if (!is_yaml_printable(c.value)) {
      const auto code = static_cast<std::uint32_t>(c.value);
      if (code <= 0xFF) {
        fmt::format_to(std::back_inserter(out), "\\x{:02X}", code);
      } else if (code <= 0xFFFF) {
        fmt::format_to(std::back_inserter(out), "\\u{:04X}", code);
      } else {
        fmt::format_to(std::back_inserter(out), "\\U{:08X}", code);
      }
    } else {
      out += c.bytes;
    }
  });
  out += '"';
}

// "-" without a final line break, "+" with two or more (or a lone one).
std::string_view chomping_indicator(std::string_view text) {
  std::optional<char32_t> last;
  std::optional<char32_t> before_last;
  for_each_char(text, [&](Char c) {
    before_last = last;
    last = c.value;
  });
  if (!last || !is_yaml_line_break(*last)) return "-";
  if (!before_last || is_yaml_line_break(*before_last)) return "+";
  return "";
}

void append_literal(std::string& out, std::string_view text, std::size_t indent) {
  out += '|';
  std::optional<DecodedChar> first = text.empty() ? std::nullopt : decode_utf8(text);
  if (first && (first->value == U' ' || is_yaml_line_break(first->value))) out += '2';
  out += chomping_indicator(text);
  out += '\n';
  bool line_start = true;
  for_each_char(text, [&](Char c) {
    if (is_yaml_line_break(c.value)) {
      out += c.bytes;
      line_start = true;
      return;
    }
    if (line_start) out.append(indent, ' ');
    line_start = false;
    out += c.bytes;
  });
}

}  // namespace

void append_yaml_scalar(std::string& out, std::string_view text, YamlWrittenStyle style,
                        std::size_t indent) {
  switch (style) {
    case YamlWrittenStyle::Plain:
      out += text;
      return;
    case YamlWrittenStyle::SingleQuoted:
      append_single_quoted(out, text, indent);
      return;
    case YamlWrittenStyle::DoubleQuoted:
      append_double_quoted(out, text);
      return;
    case YamlWrittenStyle::Literal:
      append_literal(out, text, indent);
      return;
  }
}

bool ends_with_yaml_line_break(std::string_view out) {
  return out.ends_with('\n') || out.ends_with("\xE2\x80\xA8") || out.ends_with("\xE2\x80\xA9");
}

}  // namespace tarnhold
