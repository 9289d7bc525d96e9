#pragma once

#include <cstddef>

namespace tarnhold {

enum class DiffKind { equal, remove, insert, replace };

// One operation of a line diff: lines [old_start, old_start + old_len) of the
// old text against lines [new_start, new_start + new_len) of the new text.
// An equal run has old_len == new_len, a removal new_len == 0, an insertion
// old_len == 0. Consecutive operations are contiguous in both texts.
struct DiffOp {
  DiffKind kind;
  std::size_t old_start;
  std::size_t old_len;
  std::size_t new_start;
  std::size_t new_len;

  std::size_t old_end() const { return old_start + old_len; }
  std::size_t new_end() const { return new_start + new_len; }

  friend bool operator==(const DiffOp&, const DiffOp&) = default;
};

inline DiffOp equal_op(std::size_t old_start, std::size_t new_start, std::size_t len) {
  return {DiffKind::equal, old_start, len, new_start, len};
}
inline DiffOp remove_op(std::size_t old_start, std::size_t len, std::size_t new_start) {
  return {DiffKind::remove, old_start, len, new_start, 0};
}
inline DiffOp insert_op(std::size_t old_start, std::size_t new_start, std::size_t len) {
  return {DiffKind::insert, old_start, 0, new_start, len};
}

}  // namespace tarnhold
