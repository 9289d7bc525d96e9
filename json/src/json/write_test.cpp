#include "json/write.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "json/text_reader.hpp"

namespace json {
namespace {

TEST(AppendQuoted, EscapesOnlyQuoteBackslashAndControlCharacters) {
  // The text with a zero byte is given its length of 3, because a string built from the bare
  // literal would end at that byte. The last case expects its text unchanged inside the quotes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ \x7f \u00e9 \U0001F600", "\"/ \x7f \u00e9 \U0001F600\""},
  };
  for (const auto& [text, expected] : cases) {
    std::string out;
    append_quoted(out, text);
    EXPECT_EQ(out, expected);
  }
}

// The keys are listed out of order to show the sorting by the map. The values include empty and
// nested containers, a negative integer, and 18446744073709551615, the largest u64, which a double
// could not hold exactly.
Value sample() {
  return Value(Value::Object{
      {"b", Value(Value::Array{Value(true), Value(nullptr), Value(-1), Value(1.5), Value("x\n")})},
      {"a", Value(Value::Object{})},
      {"c", Value(Value::Array{})},
      {"d", Value(Value::Object{{"z", Value(1e16)},
                                {"y", Value(std::uint64_t{18446744073709551615u})}})},
  });
}

TEST(CompactText, WritesKeysInByteOrderWithoutBlanks) {
  EXPECT_EQ(
      to_compact_text(sample()),
      R"({"a":{},"b":[true,null,-1,1.5,"x\n"],"c":[],"d":{"y":18446744073709551615,"z":1e16}})");
  // Infinity has no JSON form, so the writer puts null in its place.
  EXPECT_EQ(to_compact_text(Value(std::numeric_limits<double>::infinity())), "null");
}

TEST(PrettyText, IndentsByTwoAndEndsWithoutLineFeed) {
  EXPECT_EQ(to_pretty_text(sample()),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    true,\n"
            "    null,\n"
            "    -1,\n"
            "    1.5,\n"
            "    \"x\\n\"\n"
            "  ],\n"
            "  \"c\": [],\n"
            "  \"d\": {\n"
            "    \"y\": 18446744073709551615,\n"
            "    \"z\": 1e16\n"
            "  }\n"
            "}");
  EXPECT_EQ(to_pretty_text(Value(Value::Array{})), "[]");
  EXPECT_EQ(to_pretty_text(Value("s")), "\"s\"");
}

// Equality also compares the kind of each number, so 1e16 has to come back as a double; written as
// plain digits it would be read as a u64 and differ from the sample.
TEST(PrettyText, ReadsBackAsTheSameValue) {
  for (const std::string& text : {to_pretty_text(sample()), to_compact_text(sample())}) {
    auto back = parse(text);
    // Stops the test on a parse error, before the result is dereferenced below.
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, sample());
  }
}

// The same calls for both layouts: a record that keeps its own member order.
void write_record(TextWriter& w) {
  w.begin_object();
  w.key("manifest");
  w.begin_object();
  w.end_object();
  w.key("plan");
  w.begin_object();
  w.key("steps");
  w.begin_array();
  w.begin_object();
  w.key("resource");
  w.string("vm/web");
  w.key("effects");
  w.begin_array();
  w.string("data-loss");
  w.end_array();
  w.key("revision");
  w.integer(std::uint64_t{7});
  w.key("offset");
  w.integer(std::int64_t{-3});
  w.key("ratio");
  w.number(0.5);
  w.key("retry");
  w.boolean(false);
  w.key("none");
  w.null();
  w.key("body");
  w.value(Value(Value::Object{{"b", Value(1)}, {"a", Value(nullptr)}}));
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.end_object();
  w.end_object();
}

TEST(PrettyWriter, KeepsTheCallersMemberOrder) {
  PrettyWriter w;
  write_record(w);
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"manifest\": {},\n"
            "  \"plan\": {\n"
            "    \"steps\": [\n"
            "      {\n"
            "        \"resource\": \"vm/web\",\n"
            "        \"effects\": [\n"
            "          \"data-loss\"\n"
            "        ],\n"
            "        \"revision\": 7,\n"
            "        \"offset\": -3,\n"
            "        \"ratio\": 0.5,\n"
            "        \"retry\": false,\n"
            "        \"none\": null,\n"
            "        \"body\": {\n"
            "          \"a\": null,\n"
            "          \"b\": 1\n"
            "        }\n"
            "      },\n"
            "      []\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(CompactWriter, KeepsTheCallersMemberOrderWithoutBlanks) {
  CompactWriter w;
  write_record(w);
  EXPECT_EQ(w.text(),
            R"({"manifest":{},"plan":{"steps":[{"resource":"vm/web","effects":["data-loss"],)"
            R"("revision":7,"offset":-3,"ratio":0.5,"retry":false,"none":null,)"
            R"("body":{"a":null,"b":1}},[]]}})");
}

TEST(CompactWriter, MeasuresWhatItDiscards) {
  CompactWriter whole;
  write_record(whole);
  CompactWriter measured;
  measured.begin_object();
  measured.key("manifest");
  measured.discard_text();
  measured.begin_object();
  measured.end_object();
  measured.discard_text();
  measured.key("plan");
  EXPECT_EQ(measured.text(), R"(,"plan":)");
  EXPECT_EQ(measured.size(), whole.text().find(R"("plan":)") + 7);
}

TEST(CompactWriter, WritesAValueAsCompactText) {
  CompactWriter w;
  w.begin_array();
  w.value(sample());
  w.value(sample());
  w.written(R"({"b":1})");
  w.end_array();
  const std::string one = to_compact_text(sample());
  EXPECT_EQ(w.take(), "[" + one + "," + one + R"(,{"b":1}])");
}

}  // namespace
}  // namespace json
