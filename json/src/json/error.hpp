#pragma once

#include <cstddef>
#include <optional>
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

}  // namespace json
