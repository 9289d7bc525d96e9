/*
 * Prepares text for messages in two ways that share append_escape, so a control looks the same in
 * both. debug_quote repairs invalid UTF-8, then decodes it character by character and escapes by
 * Unicode property; escape_controls works on bytes, escapes only control characters and copies the
 * rest unchanged.
 */
#include "common/debug_quote.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include "common/utf8.hpp"

namespace tarnhold {
namespace {

bool needs_unicode_escape(char32_t c) {
  const utf8proc_property_t* prop = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
  switch (prop->category) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    case UTF8PROC_CATEGORY_ZS:
      return c != U' ';
    default:
      // An extending character such as U+0301 would merge with the one before it, even with the
      // opening quote.
      return prop->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
  }
}

// The one escaped form of a character that cannot be shown as it is.
void append_escape(std::string& out, char32_t c) {
  switch (c) {
    case U'\t':
      out += "\\t";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\0':
      out += "\\0";
      return;
    default:
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
}

void append_quoted_char(std::string& out, char32_t c) {
  if (c == U'\\') {
    out += "\\\\";
  } else if (c == U'"') {
    out += "\\\"";
  } else if (needs_unicode_escape(c)) {
    append_escape(out, c);
  } else {
    append_utf8(out, c);
  }
}

// The byte that follows 0xC2 in the UTF-8 form of a C1 control.
bool is_c1_tail(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F;
}

bool is_shown_control(unsigned char byte, LineFeeds line_feeds) {
  if (byte == '\t') return false;
  if (byte == '\n') return line_feeds == LineFeeds::escape;
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string debug_quote(std::string_view raw) {
  std::string text = lossy_utf8(raw);
  std::string out = "\"";
  std::string_view rest = text;
  while (!rest.empty()) {
    // The dereference relies on lossy_utf8 having replaced invalid bytes, so that each decode
    // finds a whole character.
    DecodedChar c = *decode_utf8(rest);
    append_quoted_char(out, c.value);
    rest.remove_prefix(c.length);
  }
  out += '"';
  return out;
}

std::string escape_controls(std::string_view text, LineFeeds line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // 0xC2 is never a continuation byte, so it always starts a character.
    if (byte == 0xC2 && i + 1 < text.size() &&
        is_c1_tail(static_cast<unsigned char>(text[i + 1]))) {
      append_escape(out, static_cast<unsigned char>(text[++i]));
    } else if (is_shown_control(byte, line_feeds)) {
      append_escape(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace tarnhold
