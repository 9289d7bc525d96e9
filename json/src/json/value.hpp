#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace json {

// A generic JSON value. Numbers keep their kind: non-negative integers are
// u64, negative ones i64, the rest double; objects iterate in byte order of
// their keys.
class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value>;
  using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double,
                               std::string, Array, Object>;
  enum class Kind { Null, Bool, U64, I64, Double, String, Array, Object };

  Value() : storage_(nullptr) {}
  Value(std::nullptr_t) : storage_(nullptr) {}
  Value(bool b) : storage_(b) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T n) : storage_(integer_storage(n)) {}
  Value(double d) : storage_(d) {}
  Value(std::string s) : storage_(std::move(s)) {}
  Value(const char* s) : storage_(std::string(s)) {}
  Value(Array a) : storage_(std::move(a)) {}
  Value(Object o) : storage_(std::move(o)) {}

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
  const Value* find(const std::string& key) const;

  const Storage& storage() const { return storage_; }
  Storage& storage() { return storage_; }

  // Same kind and equal; numbers only within one kind (1 and 1.0 differ).
  friend bool operator==(const Value& a, const Value& b) { return a.storage_ == b.storage_; }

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

}  // namespace json
