/*
 * Decodes, checks, repairs, encodes and trims UTF-8. Validation, lossy conversion and trimming all
 * walk the text through decode_utf8 and move on by the length it reports. Where it refuses bytes,
 * lossy conversion asks invalid_utf8_length how far to skip.
 */
#include "common/utf8.hpp"

namespace tarnhold {
namespace {

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The valid range of the second byte depends on the first (no overlongs,
// no surrogates, nothing past U+10FFFF).
bool second_byte_ok(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return is_continuation(b);
  }
}

// Gives 0 for bytes that cannot start a character: continuation bytes, 0xC0 and 0xC1 (which could
// only begin overlong forms) and everything above 0xF4.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::optional<DecodedChar> decode_utf8(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t len = sequence_length(lead);
  if (len == 0 || text.size() < len) return std::nullopt;
  if (len == 1) return DecodedChar{lead, 1};
  if (!second_byte_ok(lead, static_cast<unsigned char>(text[1]))) return std::nullopt;
  // The mask keeps the payload bits of the lead byte, 0x1F for two bytes down to 0x07 for four.
  // For C3 A9 the lead gives 3, and (3 << 6) | 0x29 is U+00E9.
  char32_t value = lead & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    // Needed for the third and fourth bytes; second_byte_ok has looked only at the second.
    if (!is_continuation(b)) return std::nullopt;
    value = (value << 6) | (b & 0x3F);
  }
  return DecodedChar{value, len};
}

std::size_t invalid_utf8_length(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t len = sequence_length(lead);
  // The result is at least 1, which keeps the loop in lossy_utf8 moving forward.
  if (len <= 1 || text.size() < 2 || !second_byte_ok(lead, static_cast<unsigned char>(text[1])))
    return 1;
  // Counts the continuation bytes that still fit the sequence: E6 97 followed by "x" gives 2, so
  // the "x" survives.
  std::size_t i = 2;
  while (i < len && i < text.size() && is_continuation(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    auto c = decode_utf8(text.substr(i));
    if (!c) return false;
    i += c->length;
  }
  return true;
}

// Picks the length by the size of the value alone, so the caller must pass a scalar value. U+20AC
// falls in the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    std::string_view rest = bytes.substr(i);
    if (auto c = decode_utf8(rest)) {
      out.append(rest.substr(0, c->length));
      i += c->length;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_utf8_length(rest);
    }
  }
  return out;
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  // Each character has exactly one byte that is not a continuation byte, so counting those needs
  // no decoding.
  for (char ch : text) n += !is_continuation(static_cast<unsigned char>(ch));
  return n;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto c = decode_utf8(text.substr(begin));
    if (!c || !is_unicode_whitespace(c->value)) break;
    begin += c->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back from the last byte to the lead byte of the last character, but never before
    // begin.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    auto c = decode_utf8(text.substr(start, end - start));
    // The decoded character must reach exactly to the end; otherwise stray continuation bytes
    // after a space would be cut off with it.
    if (!c || c->length != end - start || !is_unicode_whitespace(c->value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tarnhold
