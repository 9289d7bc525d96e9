#pragma once

#include <expected>
#include <utility>

// Propagation of a failed std::expected to the caller, whose return type takes
// the same error type (or one that converts from it). A plain `if` stands where
// a caller adds context to the error or turns it into another.

#define TARNHOLD_CONCAT_INNER(a, b) a##b
#define TARNHOLD_CONCAT(a, b) TARNHOLD_CONCAT_INNER(a, b)

// TRY(result): returns the error of `result` (an expected, or an expression
// giving one) when it holds one; the value stays where it is.
#define TRY(result)                                                                           \
  do {                                                                                        \
    auto&& tarnhold_try_result = (result);                                                    \
    if (!tarnhold_try_result) return std::unexpected(std::move(tarnhold_try_result).error()); \
  } while (false)

// TRY_ASSIGN(declaration, expression): evaluates `expression` once, returns its
// error when it holds one, otherwise moves its value into `declaration`
// (`auto name`, `const auto& name`, or a variable declared before).
#define TRY_ASSIGN(declaration, expression)                                              \
  auto&& TARNHOLD_CONCAT(tarnhold_try_, __LINE__) = (expression);                        \
  if (!TARNHOLD_CONCAT(tarnhold_try_, __LINE__))                                         \
    return std::unexpected(std::move(TARNHOLD_CONCAT(tarnhold_try_, __LINE__)).error()); \
  declaration = std::move(*TARNHOLD_CONCAT(tarnhold_try_, __LINE__))
