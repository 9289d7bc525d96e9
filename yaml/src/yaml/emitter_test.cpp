/*
 * Checks the emitter's output byte for byte against expected text, and holds libyaml's own emitter
 * to the same text where the two agree. A tree is a function that plays its calls into a sink, so
 * one case can drive both emitters. One suite puts a single text as the value of key "k" to fix
 * its scalar style; the other plays whole trees to fix indentation, dashes and explicit keys.
 */
#include "yaml/emitter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/libyaml_emitter_sink.hpp"
#include "yaml/scalar.hpp"

namespace tarnhold {
namespace {

using Tree = std::function<void(YamlNodeSink&)>;

std::string emitted(const Tree& tree) {
  YamlEmitter emitter;
  tree(emitter);
  return emitter.take();
}

// An absent result equals no expected string, so a sink that finishes without text fails the
// comparison.
std::optional<std::string> libyaml_emitted(const Tree& tree) {
  LibyamlEmitterSink sink;
  tree(sink);
  return sink.finish();
}

// Asks for the style that requested_text_style() picks for a string, so that "1" comes out as '1';
// a number is sent by scalar() with Plain instead.
void text(YamlNodeSink& sink, std::string_view t) {
  sink.scalar(t, requested_text_style(t));
}

// A one-entry mapping: key "k", the text as its value.
Tree text_value(std::string_view t) {
  // The capture is a view: the text must outlive the tree, which it does here as the tree runs
  // within the test holding the parameter.
  return [t](YamlNodeSink& sink) {
    sink.begin_mapping(1);
    text(sink, "k");
    text(sink, t);
    sink.end_mapping();
  };
}

// `written` is the value alone; the test adds "k: " before it and a line end after it, so a
// literal's last line end is left out.
struct StyleCase {
  std::string text;
  std::string written;
  // libyaml's emitter writes characters past U+FFFF escaped, and ends a
  // stream holding a "+" block with "..."; those cases have no check there.
  bool libyaml_agrees = true;
};

// googletest finds this by argument type and shows a failing case by its escaped text, which keeps
// control bytes readable.
void PrintTo(const StyleCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.text);
}

class ScalarStyleTest : public testing::TestWithParam<StyleCase> {};

TEST_P(ScalarStyleTest, WritesTheTextInItsStyle) {
  const StyleCase& c = GetParam();
  EXPECT_EQ(emitted(text_value(c.text)), "k: " + c.written + "\n");
  if (c.libyaml_agrees) {
    EXPECT_EQ(libyaml_emitted(text_value(c.text)), "k: " + c.written + "\n");
  }
}

// Plain, these would be read back as null, a boolean or a number (the empty text as null), so
// quotes keep them strings.
const StyleCase kQuotedForTheirMeaning[] = {
    {"", "''"},
    {"true", "'true'"},
    {"False", "'False'"},
    {"TRUE", "'TRUE'"},
    {"null", "'null'"},
    {"Null", "'Null'"},
    {"NULL", "'NULL'"},
    {"~", "'~'"},
    {"123", "'123'"},
    {"-12", "'-12'"},
    {"+1", "'+1'"},
    {"0x1F", "'0x1F'"},
    {"0o17", "'0o17'"},
    {"0b101", "'0b101'"},
    {"007", "'007'"},
    {"-007", "'-007'"},
    {"1e3", "'1e3'"},
    {"1.5", "'1.5'"},
    {".5", "'.5'"},
    {"5.", "'5.'"},
    {"-2E-7", "'-2E-7'"},
    {".inf", "'.inf'"},
    {"-.Inf", "'-.Inf'"},
    {".nan", "'.nan'"},
    {"+0x1F", "'+0x1F'"},
    {"340282366920938463463374607431768211455", "'340282366920938463463374607431768211455'"},
};
INSTANTIATE_TEST_SUITE_P(Meaning, ScalarStyleTest, testing::ValuesIn(kQuotedForTheirMeaning));

// Near misses that stay plain: "a:b" has no blank after the colon, "a#b" none before the hash, and
// "0x" has no digits.
const StyleCase kPlainTexts[] = {
    {"yes", "yes"},
    {"on", "on"},
    {"2012-10-17", "2012-10-17"},
    {"it's", "it's"},
    {"a:b", "a:b"},
    {"logs:Get*", "logs:Get*"},
    {"a/b/*", "a/b/*"},
    {"comma, inside", "comma, inside"},
    {"a#b", "a#b"},
    {"-a", "-a"},
    {"?x", "?x"},
    {":x", ":x"},
    {"<<", "<<"},
    {"1e400", "1e400"},
    {"0X1F", "0X1F"},
    {"1_000", "1_000"},
    {"0x", "0x"},
    {"caf\xc3\xa9 \xc3\xbc\xc3\x9f", "caf\xc3\xa9 \xc3\xbc\xc3\x9f"},
    {"emoji \xf0\x9f\x98\x80", "emoji \xf0\x9f\x98\x80", false},
    {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", false},
    {"0x1" + std::string(32, '0'), "0x1" + std::string(32, '0')},
};
INSTANTIATE_TEST_SUITE_P(Plain, ScalarStyleTest, testing::ValuesIn(kPlainTexts));

// Plain, these would start or hold YAML syntax, or lose their outer blanks. Inside single quotes a
// quote is doubled, so 'q' becomes '''q'''. The U+2028 case is split into two literals because the
// b would otherwise count as a digit of the hex escape.
const StyleCase kQuotedForIndicators[] = {
    {"*", "'*'"},
    {"- a", "'- a'"},
    {"-", "'-'"},
    {"a: b", "'a: b'"},
    {"ends:", "'ends:'"},
    {"x #y", "'x #y'"},
    {"#a", "'#a'"},
    {" lead", "' lead'"},
    {"trail ", "'trail '"},
    {"'q'", "'''q'''"},
    {"---x", "'---x'"},
    {"...", "'...'"},
    {"@a", "'@a'"},
    {"`a", "'`a'"},
    {"%a", "'%a'"},
    {"!a", "'!a'"},
    {"&a", "'&a'"},
    {"|", "'|'"},
    {">", "'>'"},
    {"[a, b]", "'[a, b]'"},
    {"{}", "'{}'"},
    {"? k", "'? k'"},
    {",a", "',a'"},
    {"\"d\"", "'\"d\"'"},
    {"a\xe2\x80\xa8"
     "b",
     "'a\xe2\x80\xa8  b'"},
};
INSTANTIATE_TEST_SUITE_P(Indicators, ScalarStyleTest, testing::ValuesIn(kQuotedForIndicators));

// Control characters need escapes, which only double quotes have. A break with a blank before it,
// as in "a \nb", also goes here instead of into a literal block. The length 4 keeps the NUL byte
// in the text.
const StyleCase kDoubleQuoted[] = {
    {"tab\there", "\"tab\\there\""},
    {std::string("nul\0", 4), "\"nul\\0\""},
    {"\r", "\"\\r\""},
    {"\x07\x08\x0b\x0c\x1b", "\"\\a\\b\\v\\f\\e\""},
    {"x\x7f", "\"x\\x7F\""},
    {"\x01", "\"\\x01\""},
    {"\xc2\x85", "\"\\N\""},
    {"\xc2\x9f", "\"\\x9F\""},
    {"bom \xef\xbb\xbf", "\"bom \\uFEFF\""},
    {"\xef\xbf\xbe\xef\xbf\xbf", "\"\\uFFFE\\uFFFF\""},
    {"\t\"\\", "\"\\t\\\"\\\\\""},
    {"a \nb", "\"a \\nb\""},
    {"a\n\t", "\"a\\n\\t\""},
    {"trailing\n ", "\"trailing\\n \""},
    {"tab\t\xe2\x80\xa8 \xe2\x80\xa9", "\"tab\\t\\L \\P\""},
    {"\t\xf0\x9f\x98\x80", "\"\\t\xf0\x9f\x98\x80\"", false},
};
INSTANTIATE_TEST_SUITE_P(DoubleQuoted, ScalarStyleTest, testing::ValuesIn(kDoubleQuoted));

// The header carries what the lines can't: "-" for no final break, nothing for one, "+" for more,
// and the indent 2 when the text starts with a blank or a break, where a reader could not detect
// it.
const StyleCase kLiteral[] = {
    {"First line\nsecond line", "|-\n  First line\n  second line"},
    {"a\n", "|\n  a"},
    {"a\n b", "|-\n  a\n   b"},
    {" a\nb", "|2-\n   a\n  b"},
    {"\na", "|2-\n\n  a"},
    {"a\n\nb\n", "|\n  a\n\n  b"},
    {"it's\n'q'", "|-\n  it's\n  'q'"},
    {"a\n\n", "|+\n  a\n", false},
    {"\n", "|2+\n", false},
};
INSTANTIATE_TEST_SUITE_P(Literal, ScalarStyleTest, testing::ValuesIn(kLiteral));

struct LayoutCase {
  std::string name;
  Tree tree;
  std::string written;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, LaysTheTreeOut) {
  EXPECT_EQ(emitted(GetParam().tree), GetParam().written);
  EXPECT_EQ(libyaml_emitted(GetParam().tree), GetParam().written);
}

// One byte past the limit and right at it: the first explicit key and the last simple one. Both
// stand before kLayouts, whose expected strings are built from them during static initialization,
// in order of definition.
const std::string kLongKey(129, 'k');
const std::string kLongestShortKey(128, 'k');

const LayoutCase kLayouts[] = {
    {"empty root",
     [](YamlNodeSink& s) {
       s.begin_mapping(0);
       s.end_mapping();
     },
     "{}\n"},
    {"nested collections",
     [](YamlNodeSink& s) {
       s.begin_mapping(3);
       text(s, "m");
       s.begin_mapping(2);
       text(s, "a");
       s.scalar("1", YamlRequestedStyle::Plain);
       text(s, "e");
       s.begin_sequence(0);
       s.end_sequence();
       s.end_mapping();
       text(s, "s");
       s.begin_sequence(4);
       text(s, "x");
       s.begin_mapping(2);
       text(s, "p");
       text(s, "q");
       text(s, "r");
       s.begin_sequence(1);
       text(s, "t");
       s.end_sequence();
       s.end_mapping();
       s.begin_sequence(2);
       text(s, "y");
       s.begin_sequence(1);
       text(s, "z");
       s.end_sequence();
       s.end_sequence();
       s.begin_mapping(0);
       s.end_mapping();
       s.end_sequence();
       text(s, "b");
       s.begin_mapping(0);
       s.end_mapping();
       s.end_mapping();
     },
     "m:\n  a: 1\n  e: []\ns:\n- x\n- p: q\n  r:\n  - t\n- - y\n  - - z\n- {}\nb: {}\n"},
    {"key of 128 bytes is short",
     [](YamlNodeSink& s) {
       s.begin_mapping(1);
       text(s, kLongestShortKey);
       text(s, "v");
       s.end_mapping();
     },
     kLongestShortKey + ": v\n"},
    {"longer key is explicit",
     [](YamlNodeSink& s) {
       s.begin_mapping(2);
       text(s, kLongKey);
       s.begin_mapping(2);
       text(s, "a");
       text(s, "1");
       text(s, "b");
       s.begin_mapping(1);
       text(s, "c");
       text(s, "d");
       s.end_mapping();
       s.end_mapping();
       text(s, "n");
       text(s, "v");
       s.end_mapping();
     },
     "? " + kLongKey + "\n: a: '1'\n  b:\n    c: d\nn: v\n"},
    {"explicit key with scalar, sequence and empty values",
     [](YamlNodeSink& s) {
       s.begin_mapping(1);
       text(s, "m");
       s.begin_mapping(3);
       text(s, kLongKey);
       text(s, "v");
       text(s, kLongKey + "s");
       s.begin_sequence(2);
       text(s, "a");
       text(s, "b");
       s.end_sequence();
       text(s, kLongKey + "e");
       s.begin_mapping(0);
       s.end_mapping();
       s.end_mapping();
       s.end_mapping();
     },
     "m:\n  ? " + kLongKey + "\n  : v\n  ? " + kLongKey + "s\n  : - a\n    - b\n  ? " + kLongKey +
         "e\n  : {}\n"},
    {"keys with line breaks",
     [](YamlNodeSink& s) {
       s.begin_mapping(3);
       text(s, "two\nlines");
       text(s, "v");
       // Explicit although it is written on one line: the break in the text decides, not the
       // style.
       text(s, "cr\r");
       text(s, "w");
       text(s, "kept\n");
       text(s, "x");
       s.end_mapping();
     },
     "? |-\n  two\n  lines\n: v\n? \"cr\\r\"\n: w\n? |\n  kept\n: x\n"},
    {"literal inside a sequence inside a mapping",
     [](YamlNodeSink& s) {
       s.begin_mapping(1);
       text(s, "k");
       s.begin_sequence(1);
       s.begin_mapping(1);
       text(s, "d");
       // The sequence stays at column 0 and its mapping at 2, so the block's lines are indented by
       // 4.
       text(s, "a\nb");
       s.end_mapping();
       s.end_sequence();
       s.end_mapping();
     },
     "k:\n- d: |-\n    a\n    b\n"},
};
INSTANTIATE_TEST_SUITE_P(Trees, LayoutTest, testing::ValuesIn(kLayouts));

}  // namespace
}  // namespace tarnhold
