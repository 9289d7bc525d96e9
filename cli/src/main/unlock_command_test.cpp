/*
 * Pins the exact answers that let the release go ahead, and that other spellings do not.
 */
#include "main/commands.hpp"

#include <gtest/gtest.h>

namespace tarnhold {
namespace {

TEST(AnswerConfirms, OnlyYesYAndCapitalYConfirm) {
  // The byte escapes are U+3000 and U+00A0, whitespace that an ASCII trim would leave in place.
  const std::pair<const char*, bool> cases[] = {
      {"yes\n", true},
      {"y\n", true},
      {"Y\n", true},
      {"  yes \t\n", true},
      {"yes\r\n", true},
      {"yes", true},
      {"\xE3\x80\x80yes\xC2\xA0\n", true},
      {"YES\n", false},
      {"Yes\n", false},
      {"ye\n", false},
      {"yes please\n", false},
      {"n\n", false},
      {"\n", false},
      {"", false},
      {"yy\n", false},
  };
  for (const auto& [line, confirms] : cases) EXPECT_EQ(answer_confirms(line), confirms) << line;
}

}  // namespace
}  // namespace tarnhold
