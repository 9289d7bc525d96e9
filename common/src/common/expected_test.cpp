/*
 * Checks that TRY and TRY_ASSIGN return the first error, evaluate their expression once and move
 * values instead of copying them; small helpers use the macros, and the `calls` counter shows how
 * far a loop got.
 */
#include "common/expected.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>

namespace tarnhold {
namespace {

std::expected<int, std::string> parse_digit(char c, int& calls) {
  ++calls;
  if (c < '0' || c > '9') return std::unexpected(std::string("not a digit: ") + c);
  return c - '0';
}

std::expected<int, std::string> sum_of_digits(const std::string& text, int& calls) {
  int sum = 0;
  for (char c : text) {
    TRY_ASSIGN(int digit, parse_digit(c, calls));
    sum += digit;
  }
  return sum;
}

std::expected<void, std::string> check_digits(const std::string& text, int& calls) {
  for (char c : text) TRY(parse_digit(c, calls));
  return {};
}

TEST(Expected, PropagatesTheFirstErrorAndEvaluatesOnce) {
  int calls = 0;
  EXPECT_EQ(sum_of_digits("123", calls), 6);
  EXPECT_EQ(calls, 3);
  calls = 0;
  EXPECT_EQ(sum_of_digits("1x3", calls), std::unexpected(std::string("not a digit: x")));
  // The x ends the loop, so the 3 is not parsed.
  EXPECT_EQ(calls, 2);
  calls = 0;
  EXPECT_TRUE(check_digits("42", calls));
  EXPECT_EQ(check_digits("4?", calls).error(), "not a digit: ?");
  // Not reset between the two checks: 2 calls for "42" and 2 for "4?".
  EXPECT_EQ(calls, 4);
}

std::expected<std::unique_ptr<int>, std::string> boxed(int value) {
  return std::make_unique<int>(value);
}

std::expected<int, std::string> unbox(int value) {
  auto held = boxed(value);
  TRY(held);
  TRY_ASSIGN(auto again, boxed(value + 1));
  // TRY left the value in `held`, so it can still be read here: 20 + 21 = 41.
  return **held + *again;
}

TEST(Expected, MovesValuesThatCannotBeCopied) {
  EXPECT_EQ(unbox(20), 41);
}

}  // namespace
}  // namespace tarnhold
