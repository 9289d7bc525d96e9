#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace json {

// Where a text reading went wrong: the line counted from 1 and the column
// counted in bytes within that line (0 right after a line feed).
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;

  // The position that covers the first `offset` bytes of `text`.
  static Position covering(std::string_view text, std::size_t offset);

  friend bool operator==(const Position&, const Position&) = default;
};

// The error of every JSON reading. Reading from a value gives none a
// position; the text reader stamps one on every error that leaves it.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Position position)
      : message_(std::move(message)), position_(position) {}

  const std::string& message() const { return message_; }
  const std::optional<Position>& position() const { return position_; }

  // Keeps the first position given: the innermost reader knows best.
  void stamp(Position position) {
    if (!position_) position_ = position;
  }

  // The message, then " at line {} column {}" once positioned.
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  std::optional<Position> position_;
};

// The messages of the record-reading rules, shared by every record read from
// JSON. They carry no position; the text reader stamps one on them.

Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
// "invalid length {}, expected {}"
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
Error unknown_field(std::string_view key, std::span<const std::string_view> fields);
Error unknown_variant(std::string_view name, std::span<const std::string_view> variants);

// The list form of the expected names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);

// "struct Vm with 7 elements", "struct Disk with 1 element": what a record in
// array form expects when an element for a required field is missing.
std::string array_length_expectation(std::string_view expecting, std::size_t fields);

// "2 elements in sequence", "1 element in sequence": what a buffered array
// expects when it holds more elements than were read from it.
std::string sequence_length_expectation(std::size_t read);

// How a found value is described in "invalid type" and "invalid value".
std::string describe_integer(std::uint64_t value);
std::string describe_integer(std::int64_t value);
std::string describe_float(double value);
std::string describe_string(std::string_view text);
std::string describe_bool(bool value);
inline constexpr std::string_view described_null = "null";
inline constexpr std::string_view described_sequence = "sequence";
inline constexpr std::string_view described_map = "map";

}  // namespace json
