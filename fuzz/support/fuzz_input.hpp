#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnhold {

inline std::string_view fuzz_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The pieces between `separator` bytes: "a//b" split at '/' gives "a", ""
// and "b"; the empty input gives one empty piece.
std::vector<std::string_view> split_at(std::string_view input, char separator);

// The pieces between NUL bytes: the way one input carries several texts.
inline std::vector<std::string_view> split_at_nul(std::string_view input) {
  return split_at(input, '\0');
}

// Text before the first NUL and the rest after it (empty when there is none).
struct TextPair {
  std::string_view first;
  std::string_view second;
};
TextPair split_pair(std::string_view input);

// Whether the text holds a C0 control character, DEL or a C1 control; a line
// feed counts only unless `line_feed_allowed`. Text that is not UTF-8 counts
// as holding one. Targets compare such texts only by their shape, since how
// the program shows them is not the reader's concern.
bool has_control_characters(std::string_view text, bool line_feed_allowed = false);

}  // namespace tarnhold
