/*
 * Checks the exact message path_rule_violation returns for a source path, or nullopt when the path
 * passes. One table covers which rule speaks when a path breaks several, the other how the
 * offending path is quoted in the message.
 */
#include "project/source_tree_path_rules.hpp"

#include <gtest/gtest.h>

namespace tarnhold {
namespace {

TEST(PathRules, FirstBrokenRuleGivesTheMessage) {
  struct Case {
    std::string path;
    std::optional<std::string> message;
  };
  const std::string chars = " must use only A-Za-z0-9._- and /";
  const std::string segment = " has an empty, . or .. segment";
  // The 255 and 256 byte paths sit on both sides of the length limit. "/etc/passwd" also starts
  // with an empty segment, yet gets the message about relative paths, so that check has to come
  // before the segments.
  const Case cases[] = {
      {"src/main.rs", std::nullopt},
      {"A-Z_a.z-0.9/x", std::nullopt},
      {std::string(255, 'a'), std::nullopt},
      {std::string(256, 'a'),
       "file path \"" + std::string(256, 'a') + "\" must have 1 to 255 bytes"},
      {"", "file path \"\" must have 1 to 255 bytes"},
      {"/etc/passwd", "file path \"/etc/passwd\" must be relative"},
      {"a//b", "file path \"a//b\"" + segment},
      {"a/./b", "file path \"a/./b\"" + segment},
      {"../b", "file path \"../b\"" + segment},
      {"a/", "file path \"a/\"" + segment},
      {"x/.git/config", "file path \"x/.git/config\" has a .git segment"},
      // Each segment is checked whole before the next one.
      {"a b/../c", "file path \"a b/../c\"" + chars},
      {"../a b", "file path \"../a b\"" + segment},
      {".git/a b", "file path \".git/a b\" has a .git segment"},
      {".gitignore", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_rule_violation(c.path), c.message) << c.path;
}

TEST(PathRules, QuotedPathEscapesWhatCannotStand) {
  struct Case {
    std::string path;
    std::string quoted;
  };
  // These paths break the character rule alone, so the rest of the message is fixed and the
  // quoting varies. The NUL row gives its length, 4, because a plain C string would end before
  // that byte.
  const Case cases[] = {
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"it's", "\"it's\""},
      {"a\tb\r\n", "\"a\\tb\\r\\n\""},
      {std::string("nul\0", 4), "\"nul\\0\""},
      {"del\x7F", "\"del\\u{7f}\""},
      {"e\xCC\x81", "\"e\\u{301}\""},  // a combining accent extends a grapheme
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_rule_violation(c.path),
              "file path " + c.quoted + " must use only A-Za-z0-9._- and /")
        << c.path;
}

}  // namespace
}  // namespace tarnhold
