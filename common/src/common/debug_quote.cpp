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
      // A combining mark such as U+0301 would merge with the character before it, so it is
      // escaped.
      return prop->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
  }
}

void append_quoted_char(std::string& out, char32_t c) {
  switch (c) {
    case U'\\':
      out += "\\\\";
      return;
    case U'"':
      out += "\\\"";
      return;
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
      break;
  }
  if (needs_unicode_escape(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  } else {
    append_utf8(out, c);
  }
}

}  // namespace

std::string debug_quote(std::string_view raw) {
  std::string text = lossy_utf8(raw);
  std::string out = "\"";
  std::string_view rest = text;
  while (!rest.empty()) {
    // Dereferenced unchecked, which relies on lossy_utf8 having returned valid UTF-8.
    DecodedChar c = *decode_utf8(rest);
    append_quoted_char(out, c.value);
    rest.remove_prefix(c.length);
  }
  out += '"';
  return out;
}

}  // namespace tarnhold
