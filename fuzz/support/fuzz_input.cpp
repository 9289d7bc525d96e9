/*
 * Cuts fuzz input at NUL bytes into views, which stay valid only as long as the input's bytes.
 */
#include "fuzz/support/fuzz_input.hpp"

namespace tarnhold {

std::vector<std::string_view> split_at_nul(std::string_view input) {
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t nul = input.find('\0');
    pieces.push_back(input.substr(0, nul));
    // Tested after the push, so "a\0" ends with an empty piece.
    if (nul == std::string_view::npos) return pieces;
    input.remove_prefix(nul + 1);
  }
}

TextPair split_pair(std::string_view input) {
  std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return {input, {}};
  return {input.substr(0, nul), input.substr(nul + 1)};
}

}  // namespace tarnhold
