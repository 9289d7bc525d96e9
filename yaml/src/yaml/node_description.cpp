/*
 * Puts YAML nodes and values into the words that error messages use for what was found.
 * describe_yaml_node deals with collections and local tags and sends scalars on to be resolved by
 * tag and style; the result then goes to the integer, float or string function, which other code
 * can also call directly. Nothing here reports an error: a scalar that does not fit its core tag
 * is simply described as a string.
 */
#include "yaml/node_description.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/debug_quote.hpp"
#include "yaml/scalar.hpp"

namespace tarnhold {
namespace {

// Shortest round-trip digits, never an exponent: 1e20 shows all its zeros.
std::string positional(double value) {
  if (std::isnan(value)) return "NaN";
  // signbit also catches negative zero, which comes out as "-0.0".
  std::string out = std::signbit(value) ? "-" : "";
  const double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) return out + "inf";
  // The longest shortest-form result has 17 digits, a point and an exponent such as e-308, 23
  // characters in all, so the conversion cannot run out of room and `ec` is not looked at.
  char buffer[40];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t mark = text.find('e');
  std::string digits;
  for (char c : text.substr(0, mark)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = text.substr(mark + 1);
  // from_chars takes a minus sign but no plus; with the plus left in, the exponent would stay 0.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // 0.00025 is written 2.5e-04: the digits are 25 and the exponent is -4, so three zeros go
  // between the point and the digits.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // The number of digits before the point. 1234.5 is 1.2345e+03, so four of its digits go before
  // the point; 1e20 has one digit and a whole part of 21, so 20 zeros are added.
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    out += ".0";
  } else {
    out += std::string_view(digits).substr(0, whole);
    out += '.';
    out += std::string_view(digits).substr(whole);
  }
  return out;
}

// `text` is used only for strings; other kinds are written from the resolved value, not as the
// document spells them.
std::string describe_scalar_value(const YamlScalarValue& value, std::string_view text) {
  switch (value.kind) {
    case YamlScalarKind::Null:
      return "unit value";
    case YamlScalarKind::Bool:
      return fmt::format("boolean `{}`", value.boolean);
    case YamlScalarKind::Integer:
      return describe_yaml_integer(value.integer);
    case YamlScalarKind::Float:
    case YamlScalarKind::NonFinite:
      return describe_yaml_float(value.floating);
    case YamlScalarKind::String:
      break;
  }
  return describe_yaml_string(text);
}

std::string describe_scalar(YamlDocument& document, std::size_t node, bool ignore_tag) {
  const YamlEvent event = document.event(node);
  std::string_view text = document.text(event);
  // With the tag ignored the scalar is described as an untagged one, by its style and text.
  const YamlCoreTag tag =
      ignore_tag ? YamlCoreTag::None : classify_tag(event.tagged, document.tag(node));
  switch (tag) {
    case YamlCoreTag::None:
      if (event.style != YamlScalarStyle::Plain) return describe_yaml_string(text);
      return describe_scalar_value(resolve_plain_scalar(text), text);
    case YamlCoreTag::Local:
      return "enum";
    case YamlCoreTag::Other:
      return describe_yaml_string(text);
    default:
      break;
  }
  if (std::optional<YamlScalarValue> value = resolve_tagged_scalar(tag, text)) {
    return describe_scalar_value(*value, text);
  }
  return describe_yaml_string(text);
}

}  // namespace

// The node has to be resolved already: whatever is neither a scalar nor a mapping start is called
// a sequence, an alias included.
std::string describe_yaml_node(YamlDocument& document, std::size_t node, bool ignore_tag) {
  const YamlEvent event = document.event(node);
  if (event.kind == YamlEventKind::Scalar) return describe_scalar(document, node, ignore_tag);
  if (!ignore_tag && classify_tag(event.tagged, document.tag(node)) == YamlCoreTag::Local) {
    return "enum";
  }
  return event.kind == YamlEventKind::MappingStart ? "map" : "sequence";
}

// 18446744073709551615 is written bare and 18446744073709551616 gets "as u128"; on the negative
// side the suffix starts at -9223372036854775809. A negative zero loses its sign.
std::string describe_yaml_integer(const YamlInteger& integer) {
  constexpr YamlUint128 u64_max = std::numeric_limits<std::uint64_t>::max();
  constexpr YamlUint128 i64_min_magnitude = YamlUint128{1} << 63;
  const std::string sign = integer.negative ? "-" : "";
  const std::string digits = decimal_text(integer.magnitude);
  const bool wide =
      integer.negative ? integer.magnitude > i64_min_magnitude : integer.magnitude > u64_max;
  if (integer.negative && integer.magnitude == 0) return "integer `0`";
  if (!wide) return fmt::format("integer `{}{}`", sign, digits);
  return fmt::format("integer `{}{}` as {}", sign, digits, integer.negative ? "i128" : "u128");
}

std::string describe_yaml_float(double value) {
  return fmt::format("floating point `{}`", positional(value));
}

std::string describe_yaml_string(std::string_view text) {
  return "string " + debug_quote(text);
}

}  // namespace tarnhold
