/*
 * Compares JSON values recursively and more strictly than by number: doubles must match bit for
 * bit, so 0.0 differs from -0.0 and a NaN matches its own copy.
 */
#include "fuzz/support/identical_values.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace json {

bool identical(const Value& a, const Value& b) {
  // Equal kinds let the lines below dereference b's pointer unchecked.
  if (a.kind() != b.kind()) return false;
  if (const double* x = a.if_double())
    return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*b.if_double());
  if (const auto* x = a.if_array()) return std::ranges::equal(*x, *b.if_array(), identical);
  if (const auto* x = a.if_object()) {
    return std::ranges::equal(*x, *b.if_object(), [](const auto& m, const auto& n) {
      return m.first == n.first && identical(m.second, n.second);
    });
  }
  return a == b;
}

}  // namespace json
