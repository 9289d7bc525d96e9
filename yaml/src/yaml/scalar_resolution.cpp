/*
 * Decides what a YAML scalar means: null, boolean, integer, finite float, infinity or NaN, or
 * string. An untagged plain scalar is tried against the forms in a fixed order and falls back to
 * string, while a tagged one is held to the form its tag names and yields nullopt if it does not
 * match. Both paths share the same small helpers, so a given form gives the same value either way.
 * The functions keep no state.
 */
#include "yaml/scalar_resolution.hpp"

#include <limits>

namespace tarnhold {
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

// Expects a text that is_infinity_or_nan_word has accepted: anything but the three NaN spellings
// becomes an infinity, and text[0] is read unchecked. Only "-" matters for the sign, so ".inf" and
// "+.inf" are both positive.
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
  // Keeps "012" from reading as 12.0. The integer form rejects the leading zero too, so an
  // untagged "012" stays a string.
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
  // A tag still in shorthand, such as "!!int", lands here as Local; the core types are recognised
  // only by the long prefix.
  if (tag.starts_with('!')) return YamlCoreTag::Local;
  if (!tag.starts_with(kCoreTagPrefix)) return YamlCoreTag::Other;
  std::string_view name = tag.substr(kCoreTagPrefix.size());
  if (name == "null") return YamlCoreTag::Null;
  if (name == "bool") return YamlCoreTag::Bool;
  if (name == "int") return YamlCoreTag::Int;
  if (name == "float") return YamlCoreTag::Float;
  return YamlCoreTag::Other;
}

// Integer must come before float, since "7" fits both forms. An integer too large for 128 bits
// fails the first and reads as a float.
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
      // Integer forms are not tried here, so "1" under the float tag becomes Float 1.0 rather than
      // Integer 1.
      return float_value(text);
    default:
      return std::nullopt;
  }
}

}  // namespace tarnhold
