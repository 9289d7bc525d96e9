#include "common/debug_quote.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace tarnhold {
namespace {

TEST(DebugQuote, EscapesAndKeepsCharactersAsTheyShouldBe) {
  struct Case {
    // A std::string rather than a C string, so the row built with an explicit length of 3 keeps
    // its NUL byte and the b after it.
    std::string input;
    std::string quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"it's", R"("it's")"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "\"caf\xC3\xA9 \xE6\x97\xA5\""},
      {"\x1B", R"("\u{1b}")"},
      {"\x7F", R"("\u{7f}")"},
      {"\xC2\xA0", R"("\u{a0}")"},                   // no-break space
      {"\xE2\x80\xA8", R"("\u{2028}")"},             // line separator
      {"\xE2\x80\x8B", R"("\u{200b}")"},             // zero width space (format)
      {"e\xCC\x81", R"("e\u{301}")"},                // combining acute accent
      {"\xEE\x80\x80", R"("\u{e000}")"},             // private use
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji stays
      {"\xFF", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quote(c.input), c.quoted) << c.input;
}

TEST(EscapeControls, ShowsControlsAsDebugQuotingDoesAndKeepsTheRest) {
  struct Case {
    std::string input;
    std::string single_line;  // line feeds escaped
    std::string multi_line;   // line feeds kept
  };
  const Case cases[] = {
      {"", "", ""},
      {"plain \"quoted\" back\\slash", "plain \"quoted\" back\\slash",
       "plain \"quoted\" back\\slash"},
      {"a\tb", "a\tb", "a\tb"},
      {"over\rwritten", R"(over\rwritten)", R"(over\rwritten)"},
      {"one\ntwo", R"(one\ntwo)", "one\ntwo"},
      {"\r\n", R"(\r\n)", "\\r\n"},
      {std::string("a\0b", 3), R"(a\0b)", R"(a\0b)"},
      {"\x1B]0;owned\x07", R"(\u{1b}]0;owned\u{7})", R"(\u{1b}]0;owned\u{7})"},
      {"\x1B[2J\x1B[H", R"(\u{1b}[2J\u{1b}[H)", R"(\u{1b}[2J\u{1b}[H)"},
      {"\x01\x1F\x7F", R"(\u{1}\u{1f}\u{7f})", R"(\u{1}\u{1f}\u{7f})"},
      {"\xC2\x80\xC2\x9B\xC2\x9F", R"(\u{80}\u{9b}\u{9f})", R"(\u{80}\u{9b}\u{9f})"},
      // The characters around the C1 range, and what debug_quote would escape
      // for other reasons, stay: they move no cursor.
      {"\xC2\x7F", "\xC2\\u{7f}", "\xC2\\u{7f}"},
      {"\xC2\xA0 \xE2\x80\xA8 e\xCC\x81", "\xC2\xA0 \xE2\x80\xA8 e\xCC\x81",
       "\xC2\xA0 \xE2\x80\xA8 e\xCC\x81"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      // Invalid UTF-8 passes as it came; a lone C2 at the end is no C1.
      {"\xFF\x9B\xC2", "\xFF\x9B\xC2", "\xFF\x9B\xC2"},
      {"\xE2\x82\x9B", "\xE2\x82\x9B", "\xE2\x82\x9B"},  // 0x9B inside another character
      {"mix\t\x1B\n\rend", "mix\t\\u{1b}\\n\\rend", "mix\t\\u{1b}\n\\rend"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_controls(c.input), c.single_line) << debug_quote(c.input);
    EXPECT_EQ(escape_controls(c.input, LineFeeds::keep), c.multi_line) << debug_quote(c.input);
  }
}

TEST(EscapeControls, EscapesEveryControlTheWayDebugQuotingDoes) {
  // One form for both: each control escaped alone is debug_quote's form
  // without its quotes; tab is the one control both keep apart.
  auto quoted_inside = [](std::string_view text) {
    std::string quoted = debug_quote(text);
    return quoted.substr(1, quoted.size() - 2);
  };
  for (int c = 0; c < 0x20; ++c) {
    if (c == '\t') continue;
    const std::string text(1, static_cast<char>(c));
    EXPECT_EQ(escape_controls(text), quoted_inside(text)) << c;
  }
  for (int c = 0x7F; c <= 0x9F; ++c) {
    std::string text;
    append_utf8(text, static_cast<char32_t>(c));
    EXPECT_EQ(escape_controls(text), quoted_inside(text)) << c;
  }
  // Escaping twice changes nothing more: the escapes are printable.
  const std::string hostile = "\x1B[31m\r\n\xC2\x9B\x7F";
  EXPECT_EQ(escape_controls(escape_controls(hostile)), escape_controls(hostile));
}

}  // namespace
}  // namespace tarnhold
