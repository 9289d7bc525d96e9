#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnhold {

// The lines of a text, each with its own line end: a line feed, a carriage
// return and line feed, or a carriage return alone. A last piece without a
// line end is a line too.
std::vector<std::string_view> split_lines(std::string_view text);

struct NumberedLines {
  std::vector<std::uint32_t> old_ids;
  std::vector<std::uint32_t> new_ids;
};

// Every line replaced by a number; lines equal byte for byte, in either text,
// get the same number.
NumberedLines number_lines(const std::vector<std::string_view>& old_lines,
                           const std::vector<std::string_view>& new_lines);

}  // namespace tarnhold
