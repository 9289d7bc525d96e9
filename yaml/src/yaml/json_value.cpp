/*
 * Turns a YAML node and everything under it into a JSON value. read_json_value follows an alias,
 * refuses a local tag and hands the node to the object, array or scalar case; the first two call
 * it back for each child. The reader passed along carries the path for messages and the nesting
 * levels left, so what a step takes from either has to be given back before the reading goes on.
 * An error ends the conversion, and no partial value is returned.
 */
#include "yaml/json_value.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include "common/expected.hpp"
#include "yaml/node_description.hpp"
#include "yaml/scalar.hpp"

namespace tarnhold {
namespace {

constexpr std::string_view kAnyValue = "any valid JSON value";

// Called once a tagged scalar has failed to resolve. By then untagged, local and other tags have
// been dealt with, so the default stands for the float tag.
std::string_view tag_expectation(YamlCoreTag tag) {
  switch (tag) {
    case YamlCoreTag::Null:
      return "null";
    case YamlCoreTag::Bool:
      return "a boolean";
    case YamlCoreTag::Int:
      return "an integer";
    default:
      return "a float";
  }
}

// Accepts -2^63 to 2^64 - 1: non-negative values are stored as unsigned, negative ones as signed.
// 2^64 or -2^63 - 1 is an error, not rounded to a float.
std::expected<json::Value, YamlError> integer_value(const YamlNodeReader& reader, std::size_t node,
                                                    const YamlInteger& integer) {
  constexpr YamlUint128 u64_max = std::numeric_limits<std::uint64_t>::max();
  constexpr YamlUint128 i64_min_magnitude = YamlUint128{1} << 63;
  if (!integer.negative && integer.magnitude <= u64_max) {
    return json::Value(static_cast<std::uint64_t>(integer.magnitude));
  }
  if (integer.negative && integer.magnitude <= i64_min_magnitude) {
    // Negating in unsigned arithmetic keeps -2^63 within range.
    const auto magnitude = static_cast<std::uint64_t>(integer.magnitude);
    // For -5 this is 2^64 - 5, which converts to -5; for a magnitude of 2^63 it converts to -2^63,
    // whose positive counterpart no int64_t can hold.
    return json::Value(static_cast<std::int64_t>(0 - magnitude));
  }
  return std::unexpected(reader.error_at(node, "JSON number out of range"));
}

// The style matters only without a core tag: plain 12 becomes a number and '12' a string, while
// !!int '12' is resolved by its tag.
std::expected<json::Value, YamlError> scalar_value(const YamlNodeReader& reader, std::size_t node) {
  const YamlEvent& e = reader.event(node);
  std::string_view text = reader.text(node);
  const YamlCoreTag tag = classify_tag(e.tagged, reader.document().tag(node));
  YamlScalarValue value;
  if (tag == YamlCoreTag::None && e.style == YamlScalarStyle::Plain) {
    value = resolve_plain_scalar(text);
  } else if (tag == YamlCoreTag::None || tag == YamlCoreTag::Other) {
    return json::Value(std::string(text));
  } else if (std::optional<YamlScalarValue> tagged = resolve_tagged_scalar(tag, text)) {
    value = *tagged;
  } else {
    return std::unexpected(
        reader.invalid_value(node, describe_yaml_string(text), tag_expectation(tag)));
  }
  switch (value.kind) {
    case YamlScalarKind::Bool:
      return json::Value(value.boolean);
    case YamlScalarKind::Integer:
      return integer_value(reader, node, value.integer);
    case YamlScalarKind::Float:
      return json::Value(value.floating);
    case YamlScalarKind::String:
      return json::Value(std::string(text));
    // Null and NonFinite both end here, as JSON has no way to write an infinity or NaN.
    default:
      return json::Value(nullptr);
  }
}

std::expected<json::Value, YamlError> object_value(YamlNodeReader& reader, std::size_t node) {
  TRY(reader.enter(node));
  json::Value::Object object;
  bool first = true;
  auto done = reader.for_each_entry(
      node, [&](std::size_t key, std::size_t value) -> std::expected<void, YamlError> {
        if (!reader.is_kind(key, YamlEventKind::Scalar)) {
          return std::unexpected(reader.invalid_type(key, first ? "a string key" : "a string"));
        }
        first = false;
        // Copied because reading the value can move the reader on and drop the event the key's
        // text belongs to.
        std::string name(reader.text(key));
        reader.push_key(name);
        std::expected<json::Value, YamlError> member = read_json_value(reader, value);
        // Popped before the result is looked at, so the path is balanced on failure too; the
        // error's text already contains it.
        reader.pop_path();
        TRY(member);
        // With a repeated key the last value wins: {a: 1, a: 2} gives a = 2.
        object.insert_or_assign(std::move(name), std::move(*member));
        return {};
      });
  TRY(done);
  reader.leave();
  return json::Value(std::move(object));
}

std::expected<json::Value, YamlError> array_value(YamlNodeReader& reader, std::size_t node) {
  TRY(reader.enter(node));
  json::Value::Array array;
  // for_each_element puts the index on the path itself, so no segment is pushed here.
  auto done = reader.for_each_element(
      node, [&](std::size_t, std::size_t raw) -> std::expected<void, YamlError> {
        std::expected<json::Value, YamlError> element = read_json_value(reader, raw);
        TRY(element);
        array.push_back(std::move(*element));
        return {};
      });
  TRY(done);
  reader.leave();
  return json::Value(std::move(array));
}

}  // namespace

std::expected<json::Value, YamlError> read_json_value(YamlNodeReader& reader, std::size_t raw) {
  // From here on the node is no alias, and an anchored node is converted anew for each alias to
  // it.
  TRY_ASSIGN(const std::size_t node, reader.resolve(raw));
  const YamlEvent& e = reader.event(node);
  if (classify_tag(e.tagged, reader.document().tag(node)) == YamlCoreTag::Local) {
    return std::unexpected(reader.invalid_type(node, kAnyValue));
  }
  switch (e.kind) {
    case YamlEventKind::MappingStart:
      return object_value(reader, node);
    case YamlEventKind::SequenceStart:
      return array_value(reader, node);
    default:
      return scalar_value(reader, node);
  }
}

}  // namespace tarnhold
