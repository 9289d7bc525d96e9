/*
 * Chooses how a text is to be written as a YAML scalar. requested_text_style picks a wish from the
 * content, analyze_scalar scans the characters once and records which styles would preserve them,
 * and resolve_scalar_style combines the two into the final style. Double quotes need no permission
 * flag, because they are the last resort for whatever the other styles cannot hold.
 */
#include "yaml/scalar_style.hpp"

#include "common/utf8.hpp"
#include "yaml/scalar_forms.hpp"

namespace tarnhold {
namespace {

constexpr std::string_view kLeadingIndicators = "#,[]{}&*!|>'\"%@`";
// Lies above 0x10FFFF, the last Unicode code point, so it cannot be mistaken for a character of
// the text.
constexpr char32_t kEnd = 0xFFFFFFFF;

bool is_blank_or_end(char32_t c) {
  return c == U' ' || c == U'\t' || c == kEnd || is_yaml_line_break(c);
}

// The characters of a text one by one, with a mark past the end; bytes that
// are not UTF-8 count as one unprintable character each.
class CharCursor {
 public:
  explicit CharCursor(std::string_view text) : rest_(text) { advance(); }

  char32_t current() const { return current_; }
  // Steps to the next character, or to kEnd once the text is used up; calling it again there is
  // harmless. An undecodable byte becomes 0xFFFE, which is_yaml_printable refuses, and just one
  // byte is skipped so that scanning resumes at the next.
  void advance() {
    if (rest_.empty()) {
      current_ = kEnd;
      return;
    }
    std::optional<DecodedChar> c = decode_utf8(rest_);
    current_ = c ? c->value : 0xFFFE;
    rest_.remove_prefix(c ? c->length : 1);
  }

 private:
  std::string_view rest_;
  char32_t current_ = kEnd;
};

}  // namespace

bool is_yaml_printable(char32_t c) {
  return c == U'\n' || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool is_yaml_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The line feed test comes first, so a text of several lines asks for a literal block without
// being checked for non-string forms.
YamlRequestedStyle requested_text_style(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return YamlRequestedStyle::Literal;
  if (reads_as_non_string(text)) return YamlRequestedStyle::SingleQuoted;
  return YamlRequestedStyle::Any;
}

// Starts with every style allowed and only ever withdraws permission. The empty text returns
// early, which also keeps the later reads of text[0] valid; it can still be written as two single
// quotes.
YamlScalarAnalysis analyze_scalar(std::string_view text) {
  YamlScalarAnalysis result;
  if (text.empty()) {
    result.plain_allowed = false;
    return result;
  }
  if (text.starts_with("---") || text.starts_with("...") ||
      kLeadingIndicators.find(text[0]) != std::string_view::npos) {
    result.plain_allowed = false;
  }
  bool special = false;
  bool space_break = false;
  bool break_space = false;
  char32_t previous = kEnd;
  CharCursor cursor(text);
  for (bool first = true; cursor.current() != kEnd; first = false) {
    const char32_t c = cursor.current();
    // Advancing before the tests gives each character its neighbours on both sides: previous, c
    // and next.
    cursor.advance();
    const char32_t next = cursor.current();
    // These three are indicators only when a blank or the end follows: "- a" and "-" lose the
    // plain style, "-a" keeps it.
    if (first && (c == U'?' || c == U':' || c == U'-') && is_blank_or_end(next)) {
      result.plain_allowed = false;
    }
    // "a: b" would read as a mapping and "a #b" as a text with a comment, whereas "a:b" and "a#b"
    // may stay plain.
    if ((c == U':' && is_blank_or_end(next)) || (c == U'#' && previous == U' ')) {
      result.plain_allowed = false;
    }
    if (!is_yaml_printable(c)) special = true;
    if (is_yaml_line_break(c)) {
      result.has_line_break = true;
      if (previous == U' ') space_break = true;
      if (next == U' ') break_space = true;
    }
    previous = c;
  }
  const bool trailing_space = previous == U' ';
  if (text[0] == ' ' || trailing_space || result.has_line_break || special) {
    result.plain_allowed = false;
  }
  // Line folding in single quotes drops spaces around a break, so "a \nb" and "a\n b" are both
  // excluded. A literal block keeps the space after a break, so break_space does not count against
  // it.
  if (special || space_break || break_space) result.single_quoted_allowed = false;
  if (special || space_break || trailing_space) result.literal_allowed = false;
  return result;
}

// A Plain request is honoured without consulting the analysis. Any falls from plain to single to
// double quotes, but a refused Literal goes straight to double quotes, where breaks can be
// escaped.
YamlWrittenStyle resolve_scalar_style(const YamlScalarAnalysis& analysis,
                                      YamlRequestedStyle requested, bool simple_key) {
  switch (requested) {
    case YamlRequestedStyle::Plain:
      return YamlWrittenStyle::Plain;
    case YamlRequestedStyle::Literal:
      return analysis.literal_allowed && !simple_key ? YamlWrittenStyle::Literal
                                                     : YamlWrittenStyle::DoubleQuoted;
    case YamlRequestedStyle::Any:
      if (analysis.plain_allowed) return YamlWrittenStyle::Plain;
      [[fallthrough]];
    case YamlRequestedStyle::SingleQuoted:
      break;
  }
  return analysis.single_quoted_allowed ? YamlWrittenStyle::SingleQuoted
                                        : YamlWrittenStyle::DoubleQuoted;
}

}  // namespace tarnhold
