#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "json/error.hpp"
#include "json/readers.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"

namespace json {

// Whether a record refuses keys it does not declare ("unknown field `{}`,
// expected {}") or skips them with their values.
enum class UnknownKeys { refuse, skip };

// Required fields must be given; defaulted and optional ones left out keep
// what the record's default constructor gave them.
enum class Presence { required, defaulted };

// Hides the member type and the reader type, so that one vector can hold fields of different
// types. Virtual functions can't be templates, hence one read overload for each source.
template <class T>
class FieldBase {
 public:
  FieldBase(std::string_view name, Presence presence) : name_(name), presence_(presence) {}
  virtual ~FieldBase() = default;
  std::string_view name() const { return name_; }
  Presence presence() const { return presence_; }
  virtual std::expected<void, Error> read(T& record, Value& value) const = 0;
  virtual std::expected<void, Error> read(T& record, Content& content) const = 0;
  virtual std::expected<void, Error> read(T& record, TextReader& reader) const = 0;

 private:
  // An owned copy of the name. Shape::names holds views into it, so it must neither change nor
  // move while the record's declaration lives.
  std::string name_;
  Presence presence_;
};

template <class T, class M, Reader R>
class Field final : public FieldBase<T> {
 public:
  Field(std::string_view name, Presence presence, M T::*member, R reader)
      : FieldBase<T>(name, presence), member_(member), reader_(std::move(reader)) {}
  std::expected<void, Error> read(T& record, Value& value) const override {
    return store(record, reader_.read(value));
  }
  std::expected<void, Error> read(T& record, Content& content) const override {
    return store(record, reader_.read(content));
  }
  std::expected<void, Error> read(T& record, TextReader& reader) const override {
    return store(record, reader_.read(reader));
  }

 private:
  std::expected<void, Error> store(T& record, std::expected<typename R::Type, Error> value) const {
    TRY(value);
    record.*member_ = std::move(*value);
    return {};
  }
  M T::*member_;
  R reader_;
};

template <class T>
using FieldPtr = std::unique_ptr<const FieldBase<T>>;

// A field that must be given. The reader defaults to default_reader<M>().
template <class T, class M, Reader R>
FieldPtr<T> required(std::string_view name, M T::*member, R reader) {
  return std::make_unique<Field<T, M, R>>(name, Presence::required, member, std::move(reader));
}
template <class T, class M>
FieldPtr<T> required(std::string_view name, M T::*member) {
  // The member pointer fixes M, which lets a declaration name the member alone and still get a
  // matching reader.
  return required(name, member, default_reader<M>());
}

// A field that keeps the record's default when left out.
template <class T, class M, Reader R>
FieldPtr<T> defaulted(std::string_view name, M T::*member, R reader) {
  return std::make_unique<Field<T, M, R>>(name, Presence::defaulted, member, std::move(reader));
}
template <class T, class M>
FieldPtr<T> defaulted(std::string_view name, M T::*member) {
  return defaulted(name, member, default_reader<M>());
}

// An std::optional field: left out or null, it is absent; `reader` reads
// the value inside.
template <class T, class M, Reader R>
FieldPtr<T> optional(std::string_view name, std::optional<M> T::*member, R reader) {
  // Here the M of defaulted is the whole std::optional. A key left out therefore keeps what T's
  // default constructor gave, while null is handled by the reader from optional_of.
  return defaulted(name, member, optional_of(std::move(reader)));
}
template <class T, class M>
FieldPtr<T> optional(std::string_view name, std::optional<M> T::*member) {
  return optional(name, member, default_reader<M>());
}

// A record read from JSON: an object keyed by field name or an array of
// the fields in declaration order, with the standard messages. A Record is
// itself a Reader, so records nest; copies share one declaration.
//
//   struct Domain { std::string vm; std::uint16_t port = 0; };
//   const json::Record<Domain>& domain_record() {
//     static const json::Record<Domain> record(
//         "struct Domain", json::UnknownKeys::refuse,
//         json::required("vm", &Domain::vm), json::required("port", &Domain::port));
//     return record;
//   }
//   domain_record().read(value);    // from a json::Value (moved out of)
//   domain_record().read(reader);   // from a json::TextReader
template <class T>
class Record {
 public:
  using Type = T;

  // `expecting` is what a value of another kind was expected to be
  // ("struct Domain"); with the field count it also makes the array-length
  // expectation ("struct Domain with 2 elements").
  template <class... Fields>
  Record(std::string_view expecting, UnknownKeys unknown, Fields... fields)
      : shape_(std::make_shared<Shape>()) {
    shape_->expecting = expecting;
    shape_->unknown = unknown;
    (shape_->fields.push_back(std::move(fields)), ...);
    // One bit of the std::uint64_t mask stands for one field. A 65th field would need a shift by
    // 64, which is undefined.
    static_assert(sizeof...(Fields) <= 64, "a record holds at most 64 fields");
    // The views point into the field objects, which live on the heap behind unique_ptr and so stay
    // put when the vector grows or moves.
    for (const auto& field : shape_->fields) shape_->names.push_back(field->name());
    shape_->length_expectation = array_length_expectation(expecting, shape_->fields.size());
  }

  const std::string& expecting() const { return shape_->expecting; }
  // The span points into the Shape and is valid as long as this Record or a copy of it lives.
  std::span<const std::string_view> names() const { return shape_->names; }

  std::expected<T, Error> read(Value& value) const { return read_tree(value); }
  // Inside the function the parameter is an lvalue, so temporaries and named values take the same
  // path through read_tree.
  std::expected<T, Error> read(Value&& value) const { return read_tree(value); }
  std::expected<T, Error> read(Content& content) const { return read_tree(content); }
  std::expected<T, Error> read(Content&& content) const { return read_tree(content); }

  std::expected<T, Error> read(TextReader& reader) const {
    TRY_ASSIGN(const char start, reader.peek_value());
    T record{};
    std::expected<void, Error> read;
    if (start == '{') {
      read = reader.read_object(
          [&](Members& members) { return read_members(record, members, reader); });
    } else if (start == '[') {
      read = reader.read_array(
          [&](Elements& elements) { return read_elements(record, elements, reader); });
    } else {
      return std::unexpected(reader.refuse(shape_->expecting));
    }
    TRY(read);
    return record;
  }

 private:
  struct Shape {
    std::string expecting;
    std::string length_expectation;
    UnknownKeys unknown = UnknownKeys::refuse;
    std::vector<FieldPtr<T>> fields;
    std::vector<std::string_view> names;
  };

  // Exact, case-sensitive search in declaration order; "Size_gib" does not find "size_gib". The
  // index found serves names, fields and the bit in the mask alike.
  std::optional<std::size_t> field_index(std::string_view key) const {
    for (std::size_t i = 0; i < shape_->names.size(); ++i) {
      if (shape_->names[i] == key) return i;
    }
    return std::nullopt;
  }

  // Bit i of the mask belongs to field i. With three required fields and a mask of binary 101,
  // field 1 is reported. If several are missing, the first declared one is named.
  std::expected<void, Error> check_required(std::uint64_t seen) const {
    for (std::size_t i = 0; i < shape_->fields.size(); ++i) {
      if ((seen >> i & 1) == 0 && shape_->fields[i]->presence() == Presence::required) {
        return std::unexpected(missing_field(shape_->names[i]));
      }
    }
    return {};
  }

  template <JsonTree Tree>
  std::expected<T, Error> read_tree(Tree& tree) const {
    T record{};
    if (auto* members = tree.if_object()) {
      std::uint64_t seen = 0;
      for (auto& [key, member] : *members) {
        std::optional<std::size_t> index = field_index(key);
        if (!index) {
          if (shape_->unknown == UnknownKeys::skip) continue;
          return std::unexpected(unknown_field(key, shape_->names));
        }
        if (seen >> *index & 1) return std::unexpected(duplicate_field(shape_->names[*index]));
        seen |= std::uint64_t{1} << *index;
        TRY(shape_->fields[*index]->read(record, member));
      }
      TRY(check_required(seen));
      return record;
    }
    if (auto* elements = tree.if_array()) {
      const auto& fields = shape_->fields;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i < elements->size()) {
          TRY(fields[i]->read(record, (*elements)[i]));
        } else if (fields[i]->presence() == Presence::required) {
          return std::unexpected(invalid_length(i, shape_->length_expectation));
        }
      }
      if (elements->size() > fields.size()) {
        if constexpr (std::is_same_v<Tree, Value>) {
          return std::unexpected(invalid_length(elements->size(), "fewer elements in array"));
        } else {
          return std::unexpected(
              invalid_length(elements->size(), sequence_length_expectation(fields.size())));
        }
      }
      return record;
    }
    return std::unexpected(invalid_type(describe(tree), shape_->expecting));
  }

  std::expected<void, Error> read_members(T& record, Members& members, TextReader& reader) const {
    std::uint64_t seen = 0;
    while (true) {
      auto key = members.next_key();
      TRY(key);
      if (!*key) return check_required(seen);
      std::optional<std::size_t> index = field_index(**key);
      if (!index) {
        if (shape_->unknown == UnknownKeys::refuse) {
          return std::unexpected(unknown_field(**key, shape_->names));
        }
        TRY(members.colon());
        TRY(reader.skip_value());
        continue;
      }
      if (seen >> *index & 1) return std::unexpected(duplicate_field(shape_->names[*index]));
      seen |= std::uint64_t{1} << *index;
      TRY(members.colon());
      TRY(shape_->fields[*index]->read(record, reader));
    }
  }

  std::expected<void, Error> read_elements(T& record, Elements& elements,
                                           TextReader& reader) const {
    const auto& fields = shape_->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      TRY_ASSIGN(const bool present, elements.next());
      if (present) {
        TRY(fields[i]->read(record, reader));
      } else if (fields[i]->presence() == Presence::required) {
        return std::unexpected(invalid_length(i, shape_->length_expectation));
      }
    }
    return {};
  }

  std::shared_ptr<Shape> shape_;
};

}  // namespace json
