/*
 * Cuts one input into views, which point into the caller's bytes and must not outlive them, and
 * looks through text for control characters.
 */
#include "fuzz/support/fuzz_input.hpp"

#include "common/utf8.hpp"

namespace tarnhold {

std::vector<std::string_view> split_at(std::string_view input, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t found = input.find(separator);
    // When nothing is found, substr takes the whole rest, so "a/" ends with an empty piece.
    pieces.push_back(input.substr(0, found));
    if (found == std::string_view::npos) return pieces;
    input.remove_prefix(found + 1);
  }
}

TextPair split_pair(std::string_view input) {
  std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return {input, {}};
  return {input.substr(0, nul), input.substr(nul + 1)};
}

bool has_control_characters(std::string_view text, bool line_feed_allowed) {
  while (!text.empty()) {
    auto decoded = decode_utf8(text);
    if (!decoded) return true;
    char32_t c = decoded->value;
    // The line feed is settled first, as it would otherwise fall under c < 0x20.
    if (c == '\n' ? !line_feed_allowed : c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
    text.remove_prefix(decoded->length);
  }
  return false;
}

}  // namespace tarnhold
