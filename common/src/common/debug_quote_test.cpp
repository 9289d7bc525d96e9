/*
 * Runs debug_quote over a table in which each row pairs raw input bytes with the exact text
 * expected, and the failing input is printed beside a mismatch.
 */
#include "common/debug_quote.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarnhold
