/*
 * Writes a double by first reducing its magnitude to shortest digits and a decimal exponent, then
 * choosing between positional and exponent notation by that exponent alone. NaN, infinity and zero
 * are handled before the digit step, so it sees only finite positive numbers. The text is appended
 * to what the caller's string already holds.
 */
#include "json/float_format.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace json {
namespace {

// The shortest digits D and the exponent e with value = 0.D * 10^e.
struct ShortestDigits {
  char digits[24];
  int count;
  int exponent;
};

ShortestDigits shortest_digits(double magnitude) {
  char buffer[40];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::size_t mark = text.find('e');
  ShortestDigits result{};
  for (char c : text.substr(0, mark)) {
    if (c != '.') result.digits[result.count++] = c;
  }
  int scientific = 0;
  std::string_view exponent = text.substr(mark + 1);
  // std::from_chars accepts no leading plus sign, but std::to_chars writes one, as in e+01.
  if (exponent.front() == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), scientific);
  // The point moves in front of the first digit: 12.5 is 1.25e+01, so the digits are 125 and the
  // exponent is 2.
  result.exponent = scientific + 1;
  return result;
}

}  // namespace

void append_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  // The sign bit also catches -0.0, which compares equal to zero.
  if (std::signbit(value)) out += '-';
  double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) {
    out += "inf";
    return;
  }
  if (magnitude == 0.0) {
    out += "0.0";
    return;
  }
  ShortestDigits d = shortest_digits(magnitude);
  std::string_view digits(d.digits, static_cast<std::size_t>(d.count));
  if (d.exponent > 0 && d.exponent <= 16) {
    if (d.count <= d.exponent) {
      out += digits;
      out.append(static_cast<std::size_t>(d.exponent - d.count), '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(d.exponent));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(d.exponent));
    }
  } else if (d.exponent > -5 && d.exponent <= 0) {
    // 0.00001 has the digit 1 and exponent -4, which puts four zeros after the point.
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent), '0');
    out += digits;
  } else {
    out += digits.front();
    if (d.count > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    char buffer[8];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d.exponent - 1);
    out.append(buffer, end);
  }
}

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

}  // namespace json
