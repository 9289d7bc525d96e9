/*
 * Splits a text into lines and maps lines to numbers for quicker comparison.
 */
#include "main/pull_diff_lines.hpp"

#include <unordered_map>

namespace tarnhold {

// The lines are views into `text`, which must outlive them. None is empty, as each holds at least
// its line end or one other character.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      // Steps over the line feed so that "\r\n" ends one line, not two.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

NumberedLines number_lines(const std::vector<std::string_view>& old_lines,
                           const std::vector<std::string_view>& new_lines) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(old_lines.size() + new_lines.size());
  auto number = [&ids](const std::vector<std::string_view>& lines) {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(lines.size());
    for (std::string_view line : lines) {
      // A new line gets the map's size before insertion, so numbers run from 0; a known line keeps
      // its number. Both texts share the map.
      auto [it, added] = ids.try_emplace(line, static_cast<std::uint32_t>(ids.size()));
      numbers.push_back(it->second);
    }
    return numbers;
  };
  NumberedLines result;
  result.old_ids = number(old_lines);
  result.new_ids = number(new_lines);
  return result;
}

}  // namespace tarnhold
