/*
 * Finds the line and column of a byte offset, and appends them to the message of a positioned
 * error.
 */
#include "json/error.hpp"

#include <fmt/format.h>

namespace json {

Position Position::covering(std::string_view text, std::size_t offset) {
  std::string_view covered = text.substr(0, offset);
  std::size_t last_feed = covered.rfind('\n');
  Position position{1, covered.size()};
  if (last_feed == std::string_view::npos) return position;
  for (char c : covered.substr(0, last_feed + 1)) position.line += c == '\n' ? 1 : 0;
  // With text "a\nbc" and offset 4 the last feed is at 1, so the column is 4 - 1 - 1 = 2.
  position.column = covered.size() - last_feed - 1;
  return position;
}

std::string Error::text() const {
  if (!position_) return message_;
  return fmt::format("{} at line {} column {}", message_, position_->line, position_->column);
}

}  // namespace json
