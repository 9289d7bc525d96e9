#pragma once

#include <optional>
#include <string_view>

namespace tarnhold {

// A plain table-driven matcher for the simple globs: literals, "?", single
// "*" and backslash escapes, none of them crossing "/". It is the slow,
// obvious form that the compiled automaton must agree with.
//
// nullopt when the pattern lies outside that subset (it holds "**", "[",
// "{" or "}"); false for a pattern that ends in a lone backslash, which does
// not compile.
bool is_simple_glob(std::u32string_view pattern);
std::optional<bool> simple_glob_compiles(std::u32string_view pattern);
// false as well for a pattern outside the subset or one that does not compile.
bool simple_glob_matches(std::u32string_view pattern, std::u32string_view text);

}  // namespace tarnhold
