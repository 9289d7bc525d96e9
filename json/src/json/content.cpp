/*
 * Converts Content trees to and from Value, and gives a descriptive string for a Content. Each
 * function switches on the kind and reads the matching alternative; the conversions recurse
 * through arrays and objects, as deep as the data is nested. Both types share one Kind, which
 * Content derives from its variant index, so the order of the Storage alternatives has to match
 * the enumerators.
 */
#include "json/content.hpp"

#include "json/reading_errors.hpp"

namespace json {

Content Content::from_value(Value&& value) {
  switch (value.kind()) {
    case Kind::Null:
      return Content();
    case Kind::Bool:
      return Content(*value.if_bool());
    case Kind::U64:
      return Content(*value.if_u64());
    case Kind::I64:
      return Content(*value.if_i64());
    case Kind::Double:
      return Content(*value.if_double());
    case Kind::String:
      return Content(std::move(*value.if_string()));
    case Kind::Array: {
      Array elements;
      elements.reserve(value.if_array()->size());
      for (Value& element : *value.if_array()) elements.push_back(from_value(std::move(element)));
      return Content(std::move(elements));
    }
    case Kind::Object: {
      Object members;
      members.reserve(value.if_object()->size());
      for (auto& [key, member] : *value.if_object()) {
        members.emplace_back(key, from_value(std::move(member)));
      }
      return Content(std::move(members));
    }
  }
  // Reached only when the kind is none of the enumerators; the result is then null.
  return Content();
}

// Callable only on an rvalue because it moves strings, keys and members out, so the source tree is
// not to be read afterwards.
Value Content::into_value() && {
  switch (kind()) {
    case Kind::Null:
      return Value();
    case Kind::Bool:
      return Value(*if_bool());
    case Kind::U64:
      return Value(*if_u64());
    case Kind::I64:
      return Value(*if_i64());
    case Kind::Double:
      return Value(*if_double());
    case Kind::String:
      return Value(std::move(*if_string()));
    case Kind::Array: {
      Value::Array elements;
      elements.reserve(if_array()->size());
      for (Content& element : *if_array()) elements.push_back(std::move(element).into_value());
      return Value(std::move(elements));
    }
    case Kind::Object: {
      Value::Object members;
      for (auto& [key, member] : *if_object()) {
        // Members are met in document order, so a repeated key overwrites the earlier one: a: 1
        // followed by a: 2 leaves a single a with 2.
        members.insert_or_assign(std::move(key), std::move(member).into_value());
      }
      return Value(std::move(members));
    }
  }
  return Value();
}

// Scalars other than null pass their value on to the wording, while arrays and objects give a
// fixed text that tells nothing of their contents.
std::string describe(const Content& content) {
  switch (content.kind()) {
    case Content::Kind::Null:
      return std::string(described_null);
    case Content::Kind::Bool:
      return describe_bool(*content.if_bool());
    case Content::Kind::U64:
      return describe_integer(*content.if_u64());
    case Content::Kind::I64:
      return describe_integer(*content.if_i64());
    case Content::Kind::Double:
      return describe_float(*content.if_double());
    case Content::Kind::String:
      return describe_string(*content.if_string());
    case Content::Kind::Array:
      return std::string(described_sequence);
    case Content::Kind::Object:
      return std::string(described_map);
  }
  return std::string(described_null);
}

}  // namespace json
