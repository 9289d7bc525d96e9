// The path rules of a source tree, held against a plain reading of them: a
// path passes exactly when it has 1 to 255 bytes, is relative and each of its
// segments is a name of the allowed bytes other than ".", ".." and ".git";
// otherwise the message names the quoted path and the first rule it breaks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/debug_quote.hpp"
#include "common/utf8.hpp"
#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "project/source_tree.hpp"

namespace tarnhold {
namespace {

bool allowed_in_name(char c) {
  return std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._")
             .find(c) != std::string_view::npos;
}

// The rule text a path breaks first, or empty when it passes.
std::string_view expected_rule(std::string_view path) {
  if (path.empty() || path.size() > 255) return "must have 1 to 255 bytes";
  if (path[0] == '/') return "must be relative";
  for (std::string_view segment : split_at(path, '/')) {
    if (segment.empty() || segment == "." || segment == "..")
      return "has an empty, . or .. segment";
    if (segment == ".git") return "has a .git segment";
    for (char c : segment)
      if (!allowed_in_name(c)) return "must use only A-Za-z0-9._- and /";
  }
  return {};
}

}  // namespace
}  // namespace tarnhold

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  std::string_view path = fuzz_text(data, size);
  auto violation = path_rule_violation(path);
  std::string_view rule = expected_rule(path);
  if (!violation) {
    fuzz_require(rule.empty(), "a path that breaks a rule passes");
    for (std::string_view segment : split_at(path, '/'))
      fuzz_require(segment != "." && segment != ".." && !segment.empty(),
                   "a path that passes has an empty, . or .. segment");
    return 0;
  }
  fuzz_require(!rule.empty(), "a path that keeps every rule is refused");
  fuzz_require(*violation == "file path " + debug_quote(path) + " " + std::string(rule),
               "the message is not the quoted path and the first rule broken");
  fuzz_require(is_valid_utf8(*violation), "a path-rule message is not UTF-8");
  return 0;
}
