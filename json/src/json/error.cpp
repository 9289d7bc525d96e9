/*
 * Turns the facts of a failed JSON reading into the text a caller sees. The builder functions fill
 * fixed message patterns and return an Error with no position; a reader that knows its place in
 * the text stamps one on later, and text() then appends it. The describe functions supply the
 * "found" half of the type and value messages, and name_list supplies the "expected" half of the
 * unknown-name ones.
 */
#include "json/error.hpp"

#include <fmt/format.h>

#include "common/debug_quote.hpp"
#include "json/float_format.hpp"

namespace json {

// An offset beyond the end is cut to the text's length by substr. For "a\nbc" and offset 3 the
// covered part is "a\nb": its last feed is at 1, so the line is 2 and the column 3 - 1 - 1 = 1.
Position Position::covering(std::string_view text, std::size_t offset) {
  std::string_view covered = text.substr(0, offset);
  std::size_t last_feed = covered.rfind('\n');
  Position position{1, covered.size()};
  if (last_feed == std::string_view::npos) return position;
  for (char c : covered.substr(0, last_feed + 1)) position.line += c == '\n' ? 1 : 0;
  position.column = covered.size() - last_feed - 1;
  return position;
}

std::string Error::text() const {
  if (!position_) return message_;
  return fmt::format("{} at line {} column {}", message_, position_->line, position_->column);
}

Error invalid_type(std::string_view found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", found, expected));
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", found, expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error(fmt::format("invalid length {}, expected {}", length, expected));
}

Error missing_field(std::string_view name) {
  return Error(fmt::format("missing field `{}`", name));
}

Error duplicate_field(std::string_view name) {
  return Error(fmt::format("duplicate field `{}`", name));
}

// The empty case is taken first because name_list would return a bare "one of " for no names.
Error unknown_field(std::string_view key, std::span<const std::string_view> fields) {
  if (fields.empty()) return Error(fmt::format("unknown field `{}`, there are no fields", key));
  return Error(fmt::format("unknown field `{}`, expected {}", key, name_list(fields)));
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  if (variants.empty()) {
    return Error(fmt::format("unknown variant `{}`, there are no variants", name));
  }
  return Error(fmt::format("unknown variant `{}`, expected {}", name, name_list(variants)));
}

std::string name_list(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string array_length_expectation(std::string_view expecting, std::size_t fields) {
  return fmt::format("{} with {} element{}", expecting, fields, fields == 1 ? "" : "s");
}

std::string sequence_length_expectation(std::size_t read) {
  return fmt::format("{} element{} in sequence", read, read == 1 ? "" : "s");
}

// The signed and unsigned overloads keep both ends of the range exact. A plain int argument is
// ambiguous between them, so callers pass one of the two widths.
std::string describe_integer(std::uint64_t value) {
  return fmt::format("integer `{}`", value);
}

std::string describe_integer(std::int64_t value) {
  return fmt::format("integer `{}`", value);
}

// format_double keeps the ".0" of a whole value, so 2.0 is not mistaken for an integer in the
// message.
std::string describe_float(double value) {
  return fmt::format("floating point `{}`", format_double(value));
}

std::string describe_string(std::string_view text) {
  return "string " + tarnhold::debug_quote(text);
}

std::string describe_bool(bool value) {
  return fmt::format("boolean `{}`", value);
}

}  // namespace json
