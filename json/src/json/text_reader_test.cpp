#include "json/text_reader.hpp"
#include "common/expected.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace json {
namespace {

std::string outcome(std::string_view text) {
  auto value = parse(text);
  return value ? "ok" : value.error().text();
}

TEST(Parse, GivesEveryGrammarMessageAtItsPlace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"}", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},
      {"[1, /* */ 2]", "expected value at line 1 column 5"},
      {"\n\n  x", "expected value at line 3 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"trUe", "expected ident at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"a":1,2})", "key must be a string at line 1 column 8"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 7"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {R"("\uD83Dx")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD83D\x")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD83D)", "EOF while parsing a string at line 1 column 7"},
      {R"("\uD83D\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uDE00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {".5", "expected value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e99999999999999999999]", "number out of range at line 1 column 26"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n x", "trailing characters at line 2 column 2"},
      {" [1, {\"a\": [null, true, false, \"x\", -2.5e-3]}] \t\r\n", "ok"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(outcome(input), expected) << input;
}

TEST(Parse, ClassifiesNumbers) {
  struct Case {
    std::string text;
    Value expected;
  };
  const std::vector<Case> cases = {
      {"0", Value(std::uint64_t{0})},
      {"18446744073709551615", Value(std::uint64_t{18446744073709551615u})},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-1", Value(std::int64_t{-1})},
      {"-9223372036854775808", Value(std::int64_t{-9223372036854775807 - 1})},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"1.0", Value(1.0)},
      {"1E2", Value(100.0)},
      {"25e-1", Value(2.5)},
      {"1e-400", Value(0.0)},
      {"0e99999999999", Value(0.0)},
      {"1.7976931348623157e308", Value(1.7976931348623157e308)},
  };
  for (const Case& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error().text();
    EXPECT_EQ(value->kind(), c.expected.kind()) << c.text;
    EXPECT_EQ(*value, c.expected) << c.text;
  }
  for (std::string_view negative_zero : {"-0", "-0.0", "-1e-400"}) {
    auto value = parse(negative_zero);
    ASSERT_TRUE(value && value->if_double()) << negative_zero;
    EXPECT_TRUE(std::signbit(*value->if_double())) << negative_zero;
  }
}

TEST(Parse, UndoesEscapesAndKeepsTheLaterOfRepeatedKeys) {
  auto value = parse(R"({"s": "\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000x", "k": 1, "k": 2})");
  ASSERT_TRUE(value) << value.error().text();
  EXPECT_EQ(*value->find("s")->if_string(),
            std::string("\"\\/\b\f\n\r\t\u00e9\U0001F600") + std::string(1, '\0') + "x");
  EXPECT_EQ(*value->find("k"), Value(2));
}

std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(Parse, AllowsNestingUpTo127Levels) {
  EXPECT_EQ(outcome(nested(127, "[", "]")), "ok");
  EXPECT_EQ(outcome(nested(128, "[", "]")), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(outcome(nested(126, R"({"a":)", "}").insert(5 * 126, "{}")), "ok");
  EXPECT_EQ(outcome(nested(127, R"({"a":)", "}").insert(5 * 127, "{}")),
            "recursion limit exceeded at line 1 column 636");
  // The allowance is given back when a bracket closes.
  EXPECT_EQ(outcome("[" + nested(126, "[", "]") + "," + nested(126, "[", "]") + "]"), "ok");
}

// Reads "[A, B]": A with three levels of its own, B from what is left around.
std::string own_levels_outcome(const std::string& a, const std::string& b) {
  const std::string text = "[" + a + "," + b + "]";
  TextReader reader(text);
  auto read = reader.read_array([&](Elements& elements) -> std::expected<void, Error> {
    for (int i = 0; i < 2; ++i) {
      TRY(elements.next());
      auto value = i == 0 ? reader.with_own_levels(3, [&] { return reader.read_value(); })
                          : reader.read_value();
      TRY(value);
    }
    auto end = elements.next();
    TRY(end);
    return {};
  });
  return read ? "ok" : read.error().text();
}

TEST(Parse, AValueWithLevelsOfItsOwnLeavesTheRestAsItWas) {
  EXPECT_EQ(own_levels_outcome(nested(3, "[", "]"), "1"), "ok");
  EXPECT_EQ(own_levels_outcome(nested(4, "[", "]"), "1"),
            "recursion limit exceeded at line 1 column 5");
  // Around it, the outer array still holds one of the document's 127 levels.
  EXPECT_EQ(own_levels_outcome("1", nested(126, "[", "]")), "ok");
  EXPECT_EQ(own_levels_outcome(nested(3, "[", "]"), nested(127, "[", "]")),
            "recursion limit exceeded at line 1 column 135");
}

}  // namespace
}  // namespace json
