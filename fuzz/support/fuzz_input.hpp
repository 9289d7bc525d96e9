#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnhold {

inline std::string_view fuzz_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The pieces between NUL bytes: the way one input carries several texts.
// "a\0\0b" gives "a", "" and "b"; the empty input gives one empty piece.
std::vector<std::string_view> split_at_nul(std::string_view input);

// Text before the first NUL and the rest after it (empty when there is none).
struct TextPair {
  std::string_view first;
  std::string_view second;
};
TextPair split_pair(std::string_view input);

}  // namespace tarnhold
