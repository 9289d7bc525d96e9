#include "json/value.hpp"

#include "json/error.hpp"

namespace json {

template <template <class> class Members>
BasicValue<Members> BasicValue<Members>::from_value(Value&& value) requires(!keyed) {
  switch (value.kind()) {
    case Kind::Null:
      return BasicValue();
    case Kind::Bool:
      return BasicValue(*value.if_bool());
    case Kind::U64:
      return BasicValue(*value.if_u64());
    case Kind::I64: {
      // Taken over as it is held, not renormalised by sign.
      BasicValue number;
      number.storage_.template emplace<std::int64_t>(*value.if_i64());
      return number;
    }
    case Kind::Double:
      return BasicValue(*value.if_double());
    case Kind::String:
      return BasicValue(std::move(*value.if_string()));
    case Kind::Array: {
      Array elements;
      elements.reserve(value.if_array()->size());
      for (Value& element : *value.if_array()) elements.push_back(from_value(std::move(element)));
      return BasicValue(std::move(elements));
    }
    case Kind::Object: {
      Object members;
      members.reserve(value.if_object()->size());
      for (auto& [key, member] : *value.if_object()) {
        members.emplace_back(key, from_value(std::move(member)));
      }
      return BasicValue(std::move(members));
    }
  }
  return BasicValue();
}

template <template <class> class Members>
    Value BasicValue<Members>::into_value() && requires(!keyed) {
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
      for (BasicValue& element : *if_array()) elements.push_back(std::move(element).into_value());
      return Value(std::move(elements));
    }
    case Kind::Object: {
      Value::Object members;
      for (auto& [key, member] : *if_object()) {
        members.insert_or_assign(std::move(key), std::move(member).into_value());
      }
      return Value(std::move(members));
    }
  }
  return Value();
}

template <template <class> class Members>
std::string describe(const BasicValue<Members>& value) {
  switch (value.kind()) {
    case ValueKind::Null:
      return std::string(described_null);
    case ValueKind::Bool:
      return describe_bool(*value.if_bool());
    case ValueKind::U64:
      return describe_integer(*value.if_u64());
    case ValueKind::I64:
      return describe_integer(*value.if_i64());
    case ValueKind::Double:
      return describe_float(*value.if_double());
    case ValueKind::String:
      return describe_string(*value.if_string());
    case ValueKind::Array:
      return std::string(described_sequence);
    case ValueKind::Object:
      return std::string(described_map);
  }
  return std::string(described_null);
}

template class BasicValue<KeyedMembers>;
template class BasicValue<OrderedMembers>;
template std::string describe(const Value&);
template std::string describe(const Content&);

}  // namespace json
