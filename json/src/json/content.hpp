#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.hpp"

namespace json {

// A buffered JSON value that, unlike Value, keeps an object's members in the
// order met, repeated keys included, so that records read from it later see
// the document's order and can refuse a field given twice. It has the same
// accessors as Value, so the record readers take either.
class Content {
 public:
  using Array = std::vector<Content>;
  using Object = std::vector<std::pair<std::string, Content>>;
  using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double,
                               std::string, Array, Object>;
  using Kind = Value::Kind;

  Content() : storage_(nullptr) {}
  Content(std::nullptr_t) : storage_(nullptr) {}
  Content(bool b) : storage_(b) {}
  Content(std::uint64_t n) : storage_(n) {}
  Content(std::int64_t n) : storage_(n) {}
  Content(double d) : storage_(d) {}
  Content(std::string s) : storage_(std::move(s)) {}
  Content(Array a) : storage_(std::move(a)) {}
  Content(Object o) : storage_(std::move(o)) {}

  // Takes the value over; members come in key order.
  static Content from_value(Value&& value);
  // Objects keep the later of repeated keys, as a policy document does.
  Value into_value() &&;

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

  const Storage& storage() const { return storage_; }
  Storage& storage() { return storage_; }

  friend bool operator==(const Content&, const Content&) = default;

 private:
  Storage storage_;
};

std::string describe(const Content& content);

}  // namespace json
