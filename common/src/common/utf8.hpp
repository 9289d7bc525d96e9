#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnhold {

// One decoded scalar value and the number of bytes it took.
struct DecodedChar {
  char32_t value;
  std::size_t length;
};

// Decodes the scalar value at the start of `text`; nullopt when the bytes there
// are not well-formed UTF-8 (overlongs, surrogates and values past U+10FFFF
// included). `text` must not be empty.
std::optional<DecodedChar> decode_utf8(std::string_view text);

// Length of the maximal invalid prefix that one U+FFFD replaces, for bytes
// that decode_utf8 refused.
std::size_t invalid_utf8_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Every maximal invalid sequence becomes U+FFFD, so paths can be shown as text.
std::string lossy_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t value);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_chars(std::string_view text);

bool is_unicode_whitespace(char32_t c);

// Strips Unicode white space from both ends of valid UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace tarnhold
