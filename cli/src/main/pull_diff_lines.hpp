#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnhold {

// The lines of a text, each with its own line end: a line feed, a carriage
// return and line feed, or a carriage return alone; a last piece without a
// line end is a line too. Each line also has a number, the same for lines
// equal byte for byte in either of the two texts interned together.
struct DiffLines {
  std::string_view text;
  std::vector<std::size_t> starts;  // one more than there are lines
  std::vector<std::uint32_t> ids;

  std::size_t size() const { return ids.size(); }
  std::string_view line(std::size_t i) const {
    return text.substr(starts[i], starts[i + 1] - starts[i]);
  }
};

struct InternedTexts {
  DiffLines old_lines;
  DiffLines new_lines;
  bool share_a_line = false;
};

InternedTexts intern_lines(std::string_view old_text, std::string_view new_text);

}  // namespace tarnhold
