#include "yaml/scalar_forms.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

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

// Digits of `base`, at least one, within 128 bits.
std::optional<YamlUint128> digits_value(std::string_view digits, unsigned base) {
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
        return digits_value(text.substr(2), 16);
      case 'o':
        return digits_value(text.substr(2), 8);
      case 'b':
        return digits_value(text.substr(2), 2);
      default:
        if (!zero_padding) return std::nullopt;
    }
  }
  return digits_value(text, 10);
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

}  // namespace tarnhold
