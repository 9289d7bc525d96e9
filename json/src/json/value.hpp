#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace json {

enum class ValueKind { Null, Bool, U64, I64, Double, String, Array, Object };

// An object's members by key, in byte order of the keys; a repeated key keeps
// the later value.
template <class V>
using KeyedMembers = std::map<std::string, V>;
// An object's members in the order met, repeated keys included.
template <class V>
using OrderedMembers = std::vector<std::pair<std::string, V>>;

// A generic JSON value. Numbers keep their kind: non-negative integers are
// u64, negative ones i64, the rest double. `Members` is how objects hold
// their members; only that differs between Value and Content.
template <template <class> class Members>
class BasicValue {
 public:
  using Array = std::vector<BasicValue>;
  using Object = Members<BasicValue>;
  using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double,
                               std::string, Array, Object>;
  using Kind = ValueKind;
  static constexpr bool keyed = std::same_as<Object, KeyedMembers<BasicValue>>;

  BasicValue() : storage_(nullptr) {}
  BasicValue(std::nullptr_t) : storage_(nullptr) {}
  BasicValue(bool b) : storage_(b) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) BasicValue(T n)
      : storage_(integer_storage(n)) {}
  BasicValue(double d) : storage_(d) {}
  BasicValue(std::string s) : storage_(std::move(s)) {}
  BasicValue(const char* s) : storage_(std::string(s)) {}
  BasicValue(Array a) : storage_(std::move(a)) {}
  BasicValue(Object o) : storage_(std::move(o)) {}

  // Takes a keyed value over; members come in key order.
  static BasicValue from_value(BasicValue<KeyedMembers>&& value) requires(!keyed);
  // Objects keep the later of repeated keys, as a policy document does.
  BasicValue<KeyedMembers> into_value() && requires(!keyed);

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  const bool* if_bool() const { return std::get_if<bool>(&storage_); }
  const std::uint64_t* if_u64() const { return std::get_if<std::uint64_t>(&storage_); }
  const std::int64_t* if_i64() const { return std::get_if<std::int64_t>(&storage_); }
  const double* if_double() const { return std::get_if<double>(&storage_); }
  const std::string* if_string() const { return std::get_if<std::string>(&storage_); }
  std::string* if_string() { return std::get_if<std::string>(&storage_); }
  const Array* if_array() const { return std::get_if<Array>(&storage_); }
  const Object* if_object() const { return std::get_if<Object>(&storage_); }
  Array* if_array() { return std::get_if<Array>(&storage_); }
  Object* if_object() { return std::get_if<Object>(&storage_); }

  // The member `key` of an object, or nullptr (also when this is no object).
  const BasicValue* find(const std::string& key) const requires keyed {
    const Object* object = if_object();
    if (object == nullptr) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
  }

  const Storage& storage() const { return storage_; }
  Storage& storage() { return storage_; }

  // Same kind and equal; numbers only within one kind (1 and 1.0 differ).
  friend bool operator==(const BasicValue& a, const BasicValue& b) {
    return a.storage_ == b.storage_;
  }

 private:
  // Non-negative integers are u64 whatever their C++ type, as read from text.
  template <std::integral T>
  static Storage integer_storage(T n) {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) return static_cast<std::int64_t>(n);
    }
    return static_cast<std::uint64_t>(n);
  }

  Storage storage_;
};

// An API answer or a document read whole: objects iterate in byte order of
// their keys.
using Value = BasicValue<KeyedMembers>;
// A buffered value that keeps an object's members in the order met, repeated
// keys included, so that records read from it later see the document's order
// and can refuse a field given twice.
using Content = BasicValue<OrderedMembers>;

// How a found value is described in "invalid type" and "invalid value".
template <template <class> class Members>
std::string describe(const BasicValue<Members>& value);

}  // namespace json
