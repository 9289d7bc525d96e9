#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/expected.hpp"
#include "json/error.hpp"
#include "json/value.hpp"

namespace json {

// A number as the text classifies it: an integer without fraction or
// exponent is u64 (from 0) or i64 (when negative); "-0", a fraction, an
// exponent or an integer beyond those ranges make a double.
using Number = std::variant<std::uint64_t, std::int64_t, double>;

class TextReader;

// The members of the object being read, handed to the body of read_object.
class Members {
 public:
  // The next key with its escapes undone (valid until the next read), or
  // nullopt at the closing brace, which read_object consumes.
  std::expected<std::optional<std::string_view>, Error> next_key();
  // Consumes the colon; call it after judging the key, before the value.
  std::expected<void, Error> colon();

 private:
  friend class TextReader;
  explicit Members(TextReader& reader) : reader_(reader) {}
  TextReader& reader_;
  bool first_ = true;
};

// The elements of the array being read, handed to the body of read_array.
class Elements {
 public:
  // true when an element stands next (read it from the reader); false at the
  // closing bracket, which read_array consumes.
  std::expected<bool, Error> next();

 private:
  friend class TextReader;
  explicit Elements(TextReader& reader) : reader_(reader) {}
  TextReader& reader_;
  bool first_ = true;
};

// A pull reader over one whole JSON document. Every error it gives has a
// position: grammar errors from the moment they are raised; record errors
// (from error.hpp) are stamped by the innermost scalar, object or
// array reader they pass out of. Every object and array read takes one from
// the nesting allowance shared by the whole document; skipped values are
// only checked for well-formedness and take nothing.
//
//   TextReader reader(text);
//   auto plan = plan_record().read(reader);   // a json::Record (record.hpp)
//   if (plan) if (auto end = reader.finish(); !end) return end.error();
class TextReader {
 public:
  static constexpr std::uint8_t nesting_allowance = 128;

  explicit TextReader(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  std::size_t offset() const { return offset_; }

  // Skips whitespace; the next byte, or nullopt at the end of the text.
  // Inlined wherever it is called: every token of the document passes here.
  [[gnu::always_inline]] std::optional<char> peek_token() {
    while (offset_ < text_.size()) {
      const char c = text_[offset_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++offset_;
    }
    return peek();
  }
  // Skips whitespace; the byte that starts the next value, or
  // "EOF while parsing a value".
  std::expected<char, Error> peek_value();

  // An error covering the bytes consumed so far.
  Error error_here(std::string message) const;
  // An error covering the next byte as well (the whole text at its end).
  Error error_at_next(std::string message) const;
  // Gives an error that has no position yet the current one.
  Error stamp(Error error) const;
  // What is wrong with the value standing next when `expecting` was wanted:
  // "invalid type: {}, expected {}" with the value described (a scalar is
  // read to describe it), or the grammar error met on the way.
  Error refuse(std::string_view expecting);

  // Scalars. Each skips whitespace first; another kind of value gives
  // refuse(expecting).
  std::expected<std::string_view, Error> read_string(std::string_view expecting = "a string");
  std::expected<bool, Error> read_bool(std::string_view expecting = "a boolean");
  std::expected<Number, Error> read_number(std::string_view expecting);
  // Consumes a null and gives true; gives false, reading nothing, when
  // another value stands next.
  std::expected<bool, Error> read_null_if_present();
  // A unit variant: its name as a string, or an object of one member whose
  // key is the name and whose value is null. Gives the name's index.
  std::expected<std::size_t, Error> read_unit_variant(std::span<const std::string_view> names);

  // Whole values. Objects of a Value keep the later of repeated keys.
  std::expected<Value, Error> read_value();
  std::expected<Content, Error> read_content();
  // Checks the next value for well-formedness and passes over it, without
  // recursion and without touching the nesting allowance.
  std::expected<void, Error> skip_value();

  // Reads an object; the next token must be "{". `body(Members&)` pulls the
  // members, reading each value from this reader, and returns
  // std::expected<void, Error>. An error without position leaving the body is
  // stamped after the object's end has been looked for.
  //
  //   reader.read_object([&](Members& members) -> std::expected<void, Error> {
  //     while (true) {
  //       auto key = members.next_key();
  //       TRY(key);
  //       if (!*key) return {};
  //       if (**key != "name") return std::unexpected(unknown_field(**key, names));
  //       TRY(members.colon());
  //       auto name = reader.read_string();
  //       ...
  //     }
  //   });
  template <class Body>
  std::expected<void, Error> read_object(Body&& body) {
    TRY(enter_nesting());
    Members members(*this);
    std::expected<void, Error> result = body(members);
    ++allowance_;
    return close_object(std::move(result));
  }

  // Reads an array; the next token must be "[". `body(Elements&)` pulls the
  // elements it wants; anything after them but the closing bracket is
  // "trailing characters" ("trailing comma" for a comma before it).
  template <class Body>
  std::expected<void, Error> read_array(Body&& body) {
    TRY(enter_nesting());
    Elements elements(*this);
    std::expected<void, Error> result = body(elements);
    ++allowance_;
    return close_array(std::move(result));
  }

  // Runs read() with an allowance of `levels` nested objects and arrays, the
  // first value's own counting, whatever is open around it; the allowance
  // around is back afterwards. For a value that nests as deep inside the
  // document as in a document of its own.
  template <class Read>
  auto with_own_levels(std::uint8_t levels, Read&& read) {
    const std::uint8_t around = allowance_;
    allowance_ = static_cast<std::uint8_t>(levels + 1);
    auto result = read();
    allowance_ = around;
    return result;
  }

  // The end of the document: only whitespace may follow the value.
  std::expected<void, Error> finish();

 private:
  friend class Members;
  friend class Elements;

  std::optional<char> peek() const {
    return offset_ < text_.size() ? std::optional<char>(text_[offset_]) : std::nullopt;
  }
  std::expected<void, Error> enter_nesting();
  std::expected<void, Error> close_object(std::expected<void, Error> result);
  std::expected<void, Error> close_array(std::expected<void, Error> result);
  std::expected<void, Error> end_object();
  std::expected<void, Error> end_array();

  std::expected<void, Error> parse_ident(std::string_view rest);
  // After the opening quote: the string's text, escapes undone.
  std::expected<std::string_view, Error> parse_string_body();
  std::expected<void, Error> skip_string_body();
  std::expected<void, Error> parse_escape(bool keep);
  std::expected<std::uint16_t, Error> parse_hex4();
  std::expected<Number, Error> parse_number();
  std::expected<void, Error> skip_number();
  std::expected<void, Error> scan_number(bool& integral);
  std::expected<Number, Error> refuse_number_range(std::size_t start);
  std::expected<std::size_t, Error> read_variant_object(std::span<const std::string_view> names);
  std::expected<std::size_t, Error> variant_index(std::string_view name,
                                                  std::span<const std::string_view> names) const;
  template <class Tree>
  std::expected<Tree, Error> read_tree();

  std::string_view text_;
  std::size_t offset_ = 0;
  std::uint8_t allowance_ = nesting_allowance;
  std::string scratch_;
};

// A whole JSON text as one value, followed by whitespace only. Objects keep
// the later of repeated keys; the nesting allowance is 128 levels. Strings
// must be valid UTF-8.
std::expected<Value, Error> parse(std::string_view text);

}  // namespace json
