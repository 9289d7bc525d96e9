// The answer to the unlock prompt confirms exactly when, stripped of Unicode
// white space at both ends, it is "yes", "y" or "Y". The reference strips by
// its own list of the White_Space characters; text that is not UTF-8 never
// confirms (the reader refuses it before, but the check must not be fooled).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/utf8.hpp"
#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "main/commands.hpp"

namespace tarnhold {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text less its white space at the front, the end being done by reading
// the characters in turn and keeping the position after the last other one.
std::string_view stripped(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = 0;
  bool leading = true;
  for (std::size_t at = 0; at < text.size();) {
    auto decoded = decode_utf8(text.substr(at));
    if (!decoded) return text;  // not UTF-8: left whole, so it cannot match
    bool white = is_white_space(decoded->value);
    if (leading && white) start = at + decoded->length;
    if (!white) {
      leading = false;
      end = at + decoded->length;
    }
    at += decoded->length;
  }
  return end > start ? text.substr(start, end - start) : std::string_view();
}

}  // namespace
}  // namespace tarnhold

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  std::string_view line = fuzz_text(data, size);
  std::string_view answer = stripped(line);
  bool expected = is_valid_utf8(line) && (answer == "yes" || answer == "y" || answer == "Y");
  fuzz_require(answer_confirms(line) == expected,
               "the answer confirms otherwise than \"yes\", \"y\" or \"Y\" with white space "
               "around it");
  return 0;
}
