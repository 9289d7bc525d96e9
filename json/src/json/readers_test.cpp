/*
 * Checks that the readers accept and refuse the same input with the same words whether they take a
 * parsed value, a buffered Content or JSON text. Most tests are tables of input and expected
 * message, where "ok" stands for acceptance and the text form adds its position. The buffered
 * cases go through read_content first, because that form alone keeps member order and repeated
 * keys for the reader to see. The later tests cover record, function and optional readers and the
 * conversion between Content and Value.
 */
#include "json/readers.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "json/record.hpp"
#include "json/text_reader.hpp"
#include "support/record_test_fixture.hpp"

namespace json {
namespace {

// Reads `text` both as a parsed value and in place; "ok" or the error text.
template <Reader R>
std::pair<std::string, std::string> both_forms(const R& reader, std::string_view text) {
  // The two readings are independent: the reader may move out of the parsed value, while the text
  // form starts again from the original text. Input that parse refuses gives "unparsable" in the
  // first slot, so it cannot pass for a reader's own message.
  auto value = parse(text);
  std::string from_value = "unparsable";
  if (value) {
    auto read = reader.read(*value);
    from_value = read ? "ok" : read.error().text();
  }
  TextReader text_reader(text);
  auto read = reader.read(text_reader);
  return {from_value, read ? "ok" : read.error().text()};
}

struct IntegerCase {
  std::function<std::pair<std::string, std::string>(std::string_view)> read;
  std::string input;
  std::string message;  // without position; "ok" when accepted
  std::size_t column;   // where the text form reports it
};

// The lambda holds the reader by reference, so the reader must outlive it. The namespace-scope
// constants passed below do; a temporary would dangle once the case table is built.
template <Reader R>
auto with(const R& reader) {
  return [&reader](std::string_view text) { return both_forms(reader, text); };
}

// The columns show how much was consumed before the refusal: 5 for 65536, whose digits are all
// read before the range check, but 0 for [80], which is refused at its bracket. For i64,
// 9223372036854775808 is one above the maximum yet still fits the unsigned kind, so it is an
// invalid value and not a floating-point type error.
TEST(IntegerReaders, KeepToTheirWidthInBothForms) {
  const std::vector<IntegerCase> cases = {
      {with(u16_reader), "65535", "ok", 0},
      {with(u16_reader), "65536", "invalid value: integer `65536`, expected u16", 5},
      {with(u16_reader), "\"80\"", "invalid type: string \"80\", expected u16", 4},
      {with(u16_reader), "[80]", "invalid type: sequence, expected u16", 0},
      {with(u32_reader), "4294967295", "ok", 0},
      {with(u32_reader), "4294967296", "invalid value: integer `4294967296`, expected u32", 10},
      {with(u64_reader), "18446744073709551615", "ok", 0},
      {with(u64_reader), "-1", "invalid value: integer `-1`, expected u64", 2},
      {with(u64_reader), "2.0", "invalid type: floating point `2.0`, expected u64", 3},
      {with(i64_reader), "-9223372036854775808", "ok", 0},
      {with(i64_reader), "9223372036854775807", "ok", 0},
      {with(i64_reader), "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64", 19},
      {with(i64_reader), "1.5e12", "invalid type: floating point `1500000000000.0`, expected i64",
       6},
      {with(i64_reader), "null", "invalid type: null, expected i64", 4},
      {with(usize_reader), "-1", "invalid value: integer `-1`, expected usize", 2},
      {with(usize_reader), "true", "invalid type: boolean `true`, expected usize", 4},
      {with(bool_reader), "1", "invalid type: integer `1`, expected a boolean", 1},
      {with(bool_reader), "false", "ok", 0},
  };
  for (const IntegerCase& c : cases) {
    auto [from_value, from_text] = c.read(c.input);
    EXPECT_EQ(from_value, c.message) << c.input;
    std::string positioned =
        c.message == "ok" ? "ok" : c.message + " at line 1 column " + std::to_string(c.column);
    EXPECT_EQ(from_text, positioned) << c.input;
  }
}

// The text form goes through read_unit_variant, not the tree code, so the wording differs: null
// gives "expected value" here, whereas a parsed null would give "invalid type: null, expected
// string or map". An unknown name is reported right after its key, at column 9 for {"paused",
// before the member's value is looked at.
TEST(EnumReader, ObjectFormInTextHasItsOwnGrammarMessages) {
  const auto& states = fixture::vm_state_reader();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"stopped": null})", "ok"},
      {R"( "running" )", "ok"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"stopped")", "EOF while parsing an object at line 1 column 10"},
      {R"({"stopped" null})", "expected `:` at line 1 column 12"},
      {R"({"stopped":)", "EOF while parsing a value at line 1 column 11"},
      {R"({"stopped": null)", "EOF while parsing an object at line 1 column 16"},
      {R"({"stopped": null )", "EOF while parsing an object at line 1 column 17"},
      {R"({"stopped": [])", "invalid type: sequence, expected unit at line 1 column 12"},
      {"{}", "expected value at line 1 column 2"},
      {R"({1: null})", "key must be a string at line 1 column 2"},
      {R"({"paused": null})",
       "unknown variant `paused`, expected `running` or `stopped` at line 1 column 9"},
      // A second member: the position stops before the comma.
      {R"({"stopped": null , "running": null})", "expected value at line 1 column 17"},
      {"null", "expected value at line 1 column 1"},
      {"[\"stopped\"]", "expected value at line 1 column 1"},
  };
  for (const auto& [input, expected] : cases) {
    TextReader reader(input);
    auto state = states.read(reader);
    EXPECT_EQ(state ? "ok" : state.error().text(), expected) << input;
  }
}

// Each reader gets its own copy of the input because string_reader moves the strings out of the
// elements it reads. The buffered object still holds both "k" members; the map reader assigns them
// in turn, so 1 is replaced by 2.
TEST(CollectionReaders, FoldSetsKeepListsAndReplaceRepeatedKeys) {
  TextReader reader(R"([["b", "a", "b"], ["b", "a", "b"], {"k": 1, "k": 2}])");
  auto elements = reader.read_content();
  ASSERT_TRUE(elements) << elements.error().text();
  auto& parts = *elements->if_array();
  auto set = set_of(string_reader).read(parts[0]);
  auto list = list_of(string_reader).read(parts[1]);
  auto map = map_of(u64_reader).read(parts[2]);
  ASSERT_TRUE(set && list && map);
  EXPECT_EQ(*set, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(*list, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(*map, (std::map<std::string, std::uint64_t>{{"k", 2}}));
}

struct Await {
  std::string nixconf;
  std::uint64_t revision = 0;
};

// The order of the required() entries is also the order of the array form: in ["web", 7] the first
// element is nixconf and the second revision. With UnknownKeys::skip, a key such as "x" is passed
// over. The static record is built on the first call and shared by later ones.
const Record<Await>& await_record() {
  static const Record<Await> record("struct variant Action::AwaitBuild", UnknownKeys::skip,
                                    required("nixconf", &Await::nixconf),
                                    required("revision", &Await::revision));
  return record;
}

// Errors from the record come back without a position, since by then the text has been read into a
// buffer. Only a failure of read_content itself could carry one.
std::string from_buffer(std::string_view text) {
  TextReader reader(text);
  auto content = reader.read_content();
  if (!content) return content.error().text();
  auto read = await_record().read(*content);
  return read ? "ok" : read.error().text();
}

// The two length faults are worded differently: one element is too few, so the record names the 2
// it needs, while a third element is surplus, so the message names the 2 already read. The
// duplicate nixconf can be refused only because Content keeps both members; a Value would already
// have dropped the first.
TEST(RecordFromContent, KeepsDocumentOrderAndCountsSequenceElements) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(["web", 7])", "ok"},
      {R"({"revision": 7, "x": [1], "nixconf": "web"})", "ok"},
      {R"(["web"])",
       "invalid length 1, expected struct variant Action::AwaitBuild with 2 elements"},
      {R"(["web", 7, 8])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"nixconf": "a", "nixconf": "b", "revision": 1})", "duplicate field `nixconf`"},
      // Document order decides which of two faults is reported.
      {R"({"revision": -1, "nixconf": 5})", "invalid value: integer `-1`, expected u64"},
      {R"({"nixconf": 5, "revision": -1})", "invalid type: integer `5`, expected a string"},
      {"7", "invalid type: integer `7`, expected struct variant Action::AwaitBuild"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(from_buffer(input), expected) << input;

  // A record of one field checks the singular "element" in the surplus message. The Content is
  // built by hand, so no text reader takes part.
  struct One {
    std::string only;
  };
  const Record<One> one("struct One", UnknownKeys::refuse, required("only", &One::only));
  Content two(Content::Array{Content(std::string("a")), Content(std::string("b"))});
  EXPECT_EQ(one.read(two).error().text(), "invalid length 2, expected 1 element in sequence");
}

// No third function is given, so a Content is converted with into_value and handed to the first
// one: 21 becomes 42, and the string "x" brings that function's own error back unchanged. The text
// function is a required argument that no check here calls.
TEST(FunctionReader, TurnsABufferIntoAValueWhenItHasNoBufferedForm) {
  auto doubled = reader_of<std::uint64_t>(
      [](Value value) -> std::expected<std::uint64_t, Error> {
        if (const auto* n = value.if_u64()) return *n * 2;
        return std::unexpected(Error("not a count"));
      },
      [](TextReader& reader) { return u64_reader.read(reader); });
  Content content(std::uint64_t{21});
  EXPECT_EQ(doubled.read(content), 42u);
  Content text(std::string("x"));
  EXPECT_EQ(doubled.read(text).error().text(), "not a count");
}

// The inputs are named variables because read takes them by non-const reference. The value() call
// unwraps the outer expected and throws if the reading failed, so an error cannot be mistaken for
// an absent value; the last check shows that a non-null value still reaches the inner reader.
TEST(OptionalReader, TakesNullAsAbsentInEveryForm) {
  auto reader = optional_of(string_reader);
  Value null;
  Content buffered_null;
  TextReader text("null");
  EXPECT_EQ(reader.read(null).value(), std::nullopt);
  EXPECT_EQ(reader.read(buffered_null).value(), std::nullopt);
  EXPECT_EQ(reader.read(text).value(), std::nullopt);
  Value name("n");
  EXPECT_EQ(reader.read(name).value(), "n");
}

// The buffer has three members, b, a and a, in document order. These checks must precede
// into_value, which consumes the buffer and leaves two keys, with the later a, {"z": 2}, in place.
// Converting back puts "a" first because the original order is gone by then.
TEST(Content, RoundTripsThroughValueKeepingTheLaterKey) {
  TextReader reader(R"({"b": [1, -1, 1.5, "s", true, null], "a": 1, "a": {"z": 2}})");
  auto content = reader.read_content();
  ASSERT_TRUE(content);
  ASSERT_EQ(content->if_object()->size(), 3u);
  EXPECT_EQ(content->if_object()->front().first, "b");
  Value value = std::move(*content).into_value();
  auto expected = parse(R"({"a": {"z": 2}, "b": [1, -1, 1.5, "s", true, null]})");
  EXPECT_EQ(value, *expected);
  // from_value takes its argument over, so it is given a copy and the compared value stays whole.
  EXPECT_EQ(Content::from_value(Value(value)).if_object()->front().first, "a");
}

}  // namespace
}  // namespace json
