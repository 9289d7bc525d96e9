#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"

namespace json {

// A reader of one kind of value, usable on each input form:
//   read(Value&)      an API answer; the reader may move out of the value
//   read(Content&)    a buffered value that keeps the document's member order
//   read(TextReader&) JSON text, read in place with positioned errors
// The messages are the same in every form; only text adds positions and its
// grammar messages.
template <class R>
concept Reader = requires(const R& r, Value& v, Content& c, TextReader& t) {
  typename R::Type;
  { r.read(v) } -> std::same_as<std::expected<typename R::Type, Error>>;
  { r.read(c) } -> std::same_as<std::expected<typename R::Type, Error>>;
  { r.read(t) } -> std::same_as<std::expected<typename R::Type, Error>>;
};

// Value or Content: the two trees that readers take apart.
template <class Tree>
concept JsonTree = std::same_as<Tree, Value> || std::same_as<Tree, Content>;

// A JSON string ("a string").
struct StringReader {
  using Type = std::string;
  template <JsonTree Tree>
  std::expected<std::string, Error> read(Tree& tree) const {
    if (std::string* text = tree.if_string()) return std::move(*text);
    return std::unexpected(invalid_type(describe(tree), "a string"));
  }
  std::expected<std::string, Error> read(TextReader& reader) const {
    TRY_ASSIGN(std::string_view text, reader.read_string());
    return std::string(text);
  }
};

// true or false ("a boolean").
struct BoolReader {
  using Type = bool;
  template <JsonTree Tree>
  std::expected<bool, Error> read(Tree& tree) const {
    if (const bool* b = tree.if_bool()) return *b;
    return std::unexpected(invalid_type(describe(tree), "a boolean"));
  }
  std::expected<bool, Error> read(TextReader& reader) const { return reader.read_bool(); }
};

// An integer of the integer kinds within T's range; a floating-point number
// is refused even when whole. `expecting` names the width ("u16", "usize").
template <std::integral T>
struct IntegerReader {
  using Type = T;
  std::string_view expecting;

  std::expected<T, Error> from_number(const Number& number) const {
    if (const auto* u = std::get_if<std::uint64_t>(&number)) {
      if (*u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return static_cast<T>(*u);
      return std::unexpected(invalid_value(describe_integer(*u), expecting));
    }
    if (const auto* i = std::get_if<std::int64_t>(&number)) {
      if constexpr (std::is_signed_v<T>) {
        if (*i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()))
          return static_cast<T>(*i);
      }
      return std::unexpected(invalid_value(describe_integer(*i), expecting));
    }
    return std::unexpected(invalid_type(describe_float(std::get<double>(number)), expecting));
  }
  template <JsonTree Tree>
  std::expected<T, Error> read(Tree& tree) const {
    if (const auto* u = tree.if_u64()) return from_number(*u);
    if (const auto* i = tree.if_i64()) return from_number(*i);
    if (const auto* d = tree.if_double()) return from_number(*d);
    return std::unexpected(invalid_type(describe(tree), expecting));
  }
  std::expected<T, Error> read(TextReader& reader) const {
    TRY_ASSIGN(const Number number, reader.read_number(expecting));
    auto result = from_number(number);
    if (!result) return std::unexpected(reader.stamp(std::move(result.error())));
    return result;
  }
};

inline constexpr IntegerReader<std::uint16_t> u16_reader{"u16"};
inline constexpr IntegerReader<std::uint32_t> u32_reader{"u32"};
inline constexpr IntegerReader<std::uint64_t> u64_reader{"u64"};
inline constexpr IntegerReader<std::int64_t> i64_reader{"i64"};
// The machine's word-sized unsigned integer.
inline constexpr IntegerReader<std::size_t> usize_reader{"usize"};
inline constexpr StringReader string_reader{};
inline constexpr BoolReader bool_reader{};

// Any JSON value, null included, kept unchanged (policy documents, bodies).
struct ValueReader {
  using Type = Value;
  std::expected<Value, Error> read(Value& value) const { return std::move(value); }
  std::expected<Value, Error> read(Content& content) const {
    return std::move(content).into_value();
  }
  std::expected<Value, Error> read(TextReader& reader) const { return reader.read_value(); }
};
inline constexpr ValueReader value_reader{};

// null as absent, anything else read by R.
template <Reader R>
struct OptionalReader {
  using Type = std::optional<typename R::Type>;
  R inner;

  template <JsonTree Tree>
  std::expected<Type, Error> read(Tree& tree) const {
    if (tree.is_null()) return Type{};
    return lift(inner.read(tree));
  }
  std::expected<Type, Error> read(TextReader& reader) const {
    TRY_ASSIGN(const bool null, reader.read_null_if_present());
    if (null) return Type{};
    return lift(inner.read(reader));
  }

 private:
  static std::expected<Type, Error> lift(std::expected<typename R::Type, Error> value) {
    TRY(value);
    return Type(std::move(*value));
  }
};
template <Reader R>
OptionalReader<R> optional_of(R inner) {
  return {std::move(inner)};
}

// A JSON array ("a sequence") whose elements R reads, in array order; the
// first failing element decides. `Collection` is a vector or a set.
template <Reader R, class Collection>
struct SequenceReader {
  using Type = Collection;
  R inner;

  template <JsonTree Tree>
  std::expected<Collection, Error> read(Tree& tree) const {
    auto* elements = tree.if_array();
    if (elements == nullptr) return std::unexpected(invalid_type(describe(tree), "a sequence"));
    Collection out;
    if constexpr (requires { out.reserve(1); }) out.reserve(elements->size());
    for (auto& element : *elements) {
      auto item = inner.read(element);
      TRY(item);
      add(out, std::move(*item));
    }
    return out;
  }
  std::expected<Collection, Error> read(TextReader& reader) const {
    TRY_ASSIGN(const char start, reader.peek_value());
    if (start != '[') return std::unexpected(reader.refuse("a sequence"));
    Collection out;
    auto read = reader.read_array([&](Elements& elements) -> std::expected<void, Error> {
      while (true) {
        TRY_ASSIGN(const bool more, elements.next());
        if (!more) return {};
        auto item = inner.read(reader);
        TRY(item);
        add(out, std::move(*item));
      }
    });
    TRY(read);
    return out;
  }

 private:
  static void add(Collection& out, typename R::Type item) {
    if constexpr (requires { out.push_back(std::move(item)); }) {
      out.push_back(std::move(item));
    } else {
      out.insert(std::move(item));
    }
  }
};
template <Reader R>
using ListReader = SequenceReader<R, std::vector<typename R::Type>>;
// Equal elements fold into one; the set keeps its own order.
template <Reader R>
using SetReader = SequenceReader<R, std::set<typename R::Type>>;
template <Reader R>
ListReader<R> list_of(R inner) {
  return {std::move(inner)};
}
template <Reader R>
SetReader<R> set_of(R inner) {
  return {std::move(inner)};
}

// A JSON object ("a map") from any key to a value that R reads; a key given
// twice keeps the later value.
template <Reader R>
struct MapReader {
  using Type = std::map<std::string, typename R::Type>;
  R inner;

  template <JsonTree Tree>
  std::expected<Type, Error> read(Tree& tree) const {
    auto* members = tree.if_object();
    if (members == nullptr) return std::unexpected(invalid_type(describe(tree), "a map"));
    Type out;
    for (auto& [key, member] : *members) {
      auto item = inner.read(member);
      TRY(item);
      out.insert_or_assign(key, std::move(*item));
    }
    return out;
  }
  std::expected<Type, Error> read(TextReader& reader) const {
    TRY_ASSIGN(const char start, reader.peek_value());
    if (start != '{') return std::unexpected(reader.refuse("a map"));
    Type out;
    auto read = reader.read_object([&](Members& members) -> std::expected<void, Error> {
      while (true) {
        auto key = members.next_key();
        TRY(key);
        if (!*key) return {};
        std::string name(**key);
        TRY(members.colon());
        auto item = inner.read(reader);
        TRY(item);
        out.insert_or_assign(std::move(name), std::move(*item));
      }
    });
    TRY(read);
    return out;
  }
};
template <Reader R>
MapReader<R> map_of(R inner) {
  return {std::move(inner)};
}

// An enumeration of unit variants: the name as a string, or an object of
// one member whose key is the name and whose value is null.
//
//   const json::EnumReader<VmState> vm_state{{"running", VmState::running},
//                                            {"stopped", VmState::stopped}};
template <class E>
class EnumReader {
 public:
  using Type = E;
  EnumReader(std::initializer_list<std::pair<std::string_view, E>> variants) {
    for (const auto& [name, value] : variants) {
      names_.push_back(name);
      values_.push_back(value);
    }
  }

  std::span<const std::string_view> names() const { return names_; }

  // The variant of `name`, or "unknown variant `{}`, expected {}".
  std::expected<E, Error> from_name(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == name) return values_[i];
    }
    return std::unexpected(unknown_variant(name, names_));
  }

  template <JsonTree Tree>
  std::expected<E, Error> read(Tree& tree) const {
    if (const std::string* name = tree.if_string()) return from_name(*name);
    const auto* members = tree.if_object();
    if (members == nullptr) return std::unexpected(invalid_type(describe(tree), "string or map"));
    if (members->size() != 1) {
      return std::unexpected(invalid_value(described_map, "map with a single key"));
    }
    const auto& [name, member] = *members->begin();
    auto variant = from_name(name);
    if (variant && !member.is_null()) {
      return std::unexpected(invalid_type(describe(member), "unit"));
    }
    return variant;
  }
  std::expected<E, Error> read(TextReader& reader) const {
    TRY_ASSIGN(const std::size_t index, reader.read_unit_variant(names_));
    return values_[index];
  }

 private:
  std::vector<std::string_view> names_;
  std::vector<E> values_;
};

// A reader made of functions, for kinds with rules of their own. `from_value`
// is called with the value as an rvalue, `from_text` with the reader; without
// `from_content`, a buffered value is turned into a Value first.
//
//   auto manifest = json::reader_of<Manifest>(manifest_from_value, manifest_from_json_text);
template <class T, class ValueFn, class TextFn, class ContentFn = std::nullptr_t>
struct FunctionReader {
  using Type = T;
  ValueFn from_value;
  TextFn from_text;
  ContentFn from_content = nullptr;

  std::expected<T, Error> read(Value& value) const { return from_value(std::move(value)); }
  std::expected<T, Error> read(TextReader& reader) const { return from_text(reader); }
  std::expected<T, Error> read(Content& content) const {
    if constexpr (std::is_same_v<ContentFn, std::nullptr_t>) {
      return from_value(std::move(content).into_value());
    } else {
      return from_content(content);
    }
  }
};
template <class T, class ValueFn, class TextFn>
FunctionReader<T, ValueFn, TextFn> reader_of(ValueFn from_value, TextFn from_text) {
  return {std::move(from_value), std::move(from_text)};
}
template <class T, class ValueFn, class TextFn, class ContentFn>
FunctionReader<T, ValueFn, TextFn, ContentFn> reader_of(ValueFn from_value, TextFn from_text,
                                                        ContentFn from_content) {
  return {std::move(from_value), std::move(from_text), std::move(from_content)};
}

// The reader a member type implies when a field names none: strings,
// booleans, u16/u32/u64/i64, Value, and optionals, vectors, sets and
// string-keyed maps of those. usize, enumerations and records need theirs
// given explicitly.
template <class M>
auto default_reader() {
  if constexpr (std::is_same_v<M, std::string>) {
    return string_reader;
  } else if constexpr (std::is_same_v<M, bool>) {
    return bool_reader;
  } else if constexpr (std::is_same_v<M, std::uint16_t>) {
    return u16_reader;
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return u32_reader;
  } else if constexpr (std::is_same_v<M, std::uint64_t>) {
    return u64_reader;
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return i64_reader;
  } else if constexpr (std::is_same_v<M, Value>) {
    return value_reader;
  } else if constexpr (requires { typename M::value_type; } &&
                       std::is_same_v<M, std::optional<typename M::value_type>>) {
    return optional_of(default_reader<typename M::value_type>());
  } else if constexpr (requires { typename M::value_type; } &&
                       std::is_same_v<M, std::vector<typename M::value_type>>) {
    return list_of(default_reader<typename M::value_type>());
  } else if constexpr (requires { typename M::key_type; } &&
                       std::is_same_v<M, std::set<typename M::key_type>>) {
    return set_of(default_reader<typename M::key_type>());
  } else if constexpr (requires { typename M::mapped_type; } &&
                       std::is_same_v<M, std::map<std::string, typename M::mapped_type>>) {
    return map_of(default_reader<typename M::mapped_type>());
  } else {
    static_assert(sizeof(M) == 0, "this member type needs its reader given explicitly");
  }
}

}  // namespace json
