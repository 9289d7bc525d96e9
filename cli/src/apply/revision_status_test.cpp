/*
 * Checks both readers on JSON values built in memory, with no server or event loop. The poll tests
 * wrap entries in a "revisions" list and compare state and reason, above all for malformed shapes
 * that must read as Pending. The log tests cover where the tail is cut, what counts as blank and
 * which control characters are escaped.
 */
#include "apply/revision_status.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnhold {
namespace {

using json::Value;

// Without `error` the key is left out entirely, which differs from an "error" of the wrong type.
Value entry(Value n, Value status, std::optional<Value> error = std::nullopt) {
  Value::Object object{{"n", std::move(n)}, {"status", std::move(status)}};
  if (error) object.emplace("error", std::move(*error));
  return object;
}

Value revisions(Value::Array entries) {
  return Value::Object{{"revisions", std::move(entries)}};
}

TEST(ReadRevisionPoll, FindsTheFirstMatchingObjectEntry) {
  struct Case {
    const char* what;
    Value answer;
    RevisionState state;
    std::string reason;
  };
  // Each answer is searched for number 3. A first match that is still "building" hides a later
  // "ready" one, because the search stops at the number and not at the status.
  const Case cases[] = {
      {"ready", revisions({entry(3u, "ready")}), RevisionState::Ready, ""},
      {"failed with error", revisions({entry(3u, "failed", Value("boom"))}), RevisionState::Failed,
       "boom"},
      {"failed, error not a string", revisions({entry(3u, "failed", Value(7u))}),
       RevisionState::Failed, "see its logs"},
      {"other number only", revisions({entry(2u, "ready")}), RevisionState::Pending, ""},
      {"float number never matches", revisions({entry(3.0, "ready")}), RevisionState::Pending, ""},
      {"shapes passed over", revisions({Value(3u), Value("x"), entry(3u, "ready")}),
       RevisionState::Ready, ""},
      {"first match wins", revisions({entry(3u, "building"), entry(3u, "ready")}),
       RevisionState::Pending, ""},
      {"status not a string", revisions({entry(3u, Value(true))}), RevisionState::Pending, ""},
      {"list not an array", Value::Object{{"revisions", Value::Object{}}}, RevisionState::Pending,
       ""},
      {"answer not an object", Value(), RevisionState::Pending, ""},
  };
  for (const auto& c : cases) {
    RevisionPoll poll = read_revision_poll(c.answer, "revisions", 3);
    EXPECT_EQ(poll.state, c.state) << c.what;
    EXPECT_EQ(poll.reason, c.reason) << c.what;
  }
  // An entry that would match is not found under another key: the caller's key alone picks the
  // list.
  EXPECT_EQ(read_revision_poll(revisions({entry(3u, "ready")}), "deployments", 3).state,
            RevisionState::Pending);
}

TEST(BuildLogTail, KeepsTheLastThirtyLinesWithoutCarriageReturns) {
  std::string hundred;
  for (int i = 1; i <= 100; ++i) hundred += "line " + std::to_string(i) + "\n";
  std::string expected;
  for (int i = 71; i <= 100; ++i) expected += (i > 71 ? "\n" : "") + ("line " + std::to_string(i));
  EXPECT_EQ(build_log_tail(Value::Object{{"text", hundred}}), expected);

  EXPECT_EQ(build_log_tail(Value::Object{{"text", "a\r\nb\r\n"}}), "a\nb");
  // This splits into "  a" and an empty line, so the join leaves one line feed at the end and the
  // indentation stays.
  EXPECT_EQ(build_log_tail(Value::Object{{"text", "  a\n\n"}}), "  a\n");
  EXPECT_EQ(build_log_tail(Value::Object{{"text", "\n \n\t\n"}}), std::nullopt);
  EXPECT_EQ(build_log_tail(Value::Object{{"text", ""}}), std::nullopt);
  EXPECT_EQ(build_log_tail(Value::Object{{"text", 5u}}), std::nullopt);
  EXPECT_EQ(build_log_tail(Value()), std::nullopt);
}

TEST(BuildLogTail, KeepsLineFeedsAndTabsAndEscapesEveryOtherControl) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> tail;
  };
  // A carriage return is dropped only right before a line feed; elsewhere it is escaped, since a
  // terminal would go back and overwrite the line.
  const Case cases[] = {
      {"return inside a line", "50%\r100%\ndone\r\n", "50%\\r100%\ndone"},
      {"lone return at the end", "a\r", "a\\r"},
      {"colours and title", "\x1B[31merror\x1B[0m\n\x1B]0;owned\x07",
       "\\u{1b}[31merror\\u{1b}[0m\n\\u{1b}]0;owned\\u{7}"},
      {"delete and c1", "x\x7F\n\xC2\x9B[2J\tend", "x\\u{7f}\n\\u{9b}[2J\tend"},
      // Blank before escaping is blank: a control is no white space.
      {"only a control", "\n\x1B\n", "\n\\u{1b}"},
      {"only next-line controls", "\xC2\x85\n \xC2\x85", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(build_log_tail(Value::Object{{"text", c.text}}), c.tail) << c.name;
}

}  // namespace
}  // namespace tarnhold
