/*
 * Writes a scalar's text to the output in a style that has already been chosen. append_yaml_scalar
 * dispatches to one writer per style, and the quoted and literal writers walk the text character
 * by character to add quotes, escapes or indentation. None of them checks that the style suits the
 * text, so the style should come from resolve_scalar_style. The output string is only appended to.
 */
#include "yaml/scalar_write.hpp"

#include <fmt/format.h>

#include <optional>

#include "common/utf8.hpp"

namespace tarnhold {
namespace {

struct Char {
  char32_t value;
  std::string_view bytes;
};

// Calls each(c) for the characters of valid UTF-8 text.
template <class Each>
void for_each_char(std::string_view text, Each&& each) {
  while (!text.empty()) {
    std::optional<DecodedChar> c = decode_utf8(text);
    const std::size_t length = c ? c->length : 1;
    each(Char{c ? c->value : 0xFFFD, text.substr(0, length)});
    text.remove_prefix(length);
  }
}

// Indentation is held back until a character other than a break arrives, so empty lines carry no
// trailing spaces. A quote inside is doubled: "it's" becomes 'it''s'.
void append_single_quoted(std::string& out, std::string_view text, std::size_t indent) {
  out += '\'';
  bool after_break = false;
  for_each_char(text, [&](Char c) {
    if (is_yaml_line_break(c.value)) {
      out += c.bytes;
      after_break = true;
      return;
    }
    if (after_break) out.append(indent, ' ');
    after_break = false;
    if (c.value == U'\'') out += '\'';
    out += c.bytes;
  });
  // After a final break the closing quote stands on a new line and needs the indentation as well.
  if (after_break) out.append(indent, ' ');
  out += '\'';
}

std::optional<char> short_escape(char32_t c) {
  switch (c) {
    case 0x00:
      return '0';
    case 0x07:
      return 'a';
    case 0x08:
      return 'b';
    case 0x09:
      return 't';
    case 0x0A:
      return 'n';
    case 0x0B:
      return 'v';
    case 0x0C:
      return 'f';
    case 0x0D:
      return 'r';
    case 0x1B:
      return 'e';
    case 0x22:
      return '"';
    case 0x5C:
      return '\\';
    case 0x85:
      return 'N';
    case 0x2028:
      return 'L';
    case 0x2029:
      return 'P';
    default:
      return std::nullopt;
  }
}

void append_double_quoted(std::string& out, std::string_view text) {
  out += '"';
  for_each_char(text, [&](Char c) {
    // Short escapes must be tried before the printable test: U+2028 and U+2029 count as printable
    // and would otherwise go out raw. With every line break escaped, the result stays on one line
    // and needs no indent.
    if (std::optional<char> escape = short_escape(c.value)) {
      out += '\\';
      out += *escape;
    } else if (!is_yaml_printable(c.value)) {
      const auto code = static_cast<std::uint32_t>(c.value);
      if (code <= 0xFF) {
        fmt::format_to(std::back_inserter(out), "\\x{:02X}", code);
      } else if (code <= 0xFFFF) {
        fmt::format_to(std::back_inserter(out), "\\u{:04X}", code);
      } else {
        fmt::format_to(std::back_inserter(out), "\\U{:08X}", code);
      }
    } else {
      out += c.bytes;
    }
  });
  out += '"';
}

// "-" without a final line break, "+" with two or more (or a lone one).
std::string_view chomping_indicator(std::string_view text) {
  std::optional<char32_t> last;
  std::optional<char32_t> before_last;
  for_each_char(text, [&](Char c) {
    before_last = last;
    last = c.value;
  });
  // "a" gives "-", "a\n" gives no indicator, "a\n\n" gives "+". A lone "\n" also needs "+", since
  // without it a block with no content would lose its break.
  if (!last || !is_yaml_line_break(*last)) return "-";
  if (!before_last || is_yaml_line_break(*before_last)) return "+";
  return "";
}

void append_literal(std::string& out, std::string_view text, std::size_t indent) {
  out += '|';
  std::optional<DecodedChar> first = text.empty() ? std::nullopt : decode_utf8(text);
  // A reader normally infers the indentation from the first non-empty line, which fails if the
  // text itself begins with a space or break. The digit states it outright, and matches because
  // indent is two columns past the parent.
  if (first && (first->value == U' ' || is_yaml_line_break(first->value))) out += '2';
  out += chomping_indicator(text);
  out += '\n';
  bool line_start = true;
  for_each_char(text, [&](Char c) {
    if (is_yaml_line_break(c.value)) {
      out += c.bytes;
      line_start = true;
      return;
    }
    // With indent 2, "a\nb\n" is written as "|", "  a" and "  b", each ending in a line feed.
    // Without a final break in the text, the output ends without one too.
    if (line_start) out.append(indent, ' ');
    line_start = false;
    out += c.bytes;
  });
}

}  // namespace

void append_yaml_scalar(std::string& out, std::string_view text, YamlWrittenStyle style,
                        std::size_t indent) {
  switch (style) {
    case YamlWrittenStyle::Plain:
      out += text;
      return;
    case YamlWrittenStyle::SingleQuoted:
      append_single_quoted(out, text, indent);
      return;
    case YamlWrittenStyle::DoubleQuoted:
      append_double_quoted(out, text);
      return;
    case YamlWrittenStyle::Literal:
      append_literal(out, text, indent);
      return;
  }
}

bool ends_with_yaml_line_break(std::string_view out) {
  // The two byte sequences are U+2028 and U+2029 in UTF-8. Carriage return and U+0085 are not
  // tested: analyze_scalar leaves only double quotes for them, where they are escaped.
  return out.ends_with('\n') || out.ends_with("\xE2\x80\xA8") || out.ends_with("\xE2\x80\xA9");
}

}  // namespace tarnhold
