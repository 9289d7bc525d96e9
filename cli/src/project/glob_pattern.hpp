#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tarnhold {

// A compiled glob over "/"-separated paths: "*" and "?" never match "/", "**"
// as a whole segment crosses directories, "[...]" classes with ranges and
// "!"/"^" negation (an unclosed "[" is an ordinary character), one level of
// "{a,b}" alternates, and backslash escapes.
//
// The pattern becomes a small automaton whose states are all advanced together
// over the text, so matching costs at most text length × pattern size however
// many stars the pattern holds.
class GlobPattern {
 public:
  // `pattern` must be valid UTF-8. The error is the compiler's description of
  // the fault, such as "invalid range; 'z' > 'a'".
  static std::expected<GlobPattern, std::string> compile(std::string_view pattern);

  // `text` is the path as code points, so that "?" takes one character.
  bool matches(std::u32string_view text) const;

 private:
  enum class Op : std::uint8_t { Char, AnyButSlash, AnyChar, Class, Split, Match };
  struct Node {
    Op op;
    char32_t ch = 0;          // Char
    std::uint32_t klass = 0;  // Class: index into classes_
    std::uint32_t next = 0;   // the state after a consuming node; Split: first branch
    std::uint32_t other = 0;  // Split: second branch
  };
  struct CharClass {
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool contains(char32_t c) const;
  };

  friend class GlobCompiler;

  bool accepts(const Node& node, char32_t c) const;
  void add_state(std::vector<std::uint64_t>& set, std::vector<std::uint32_t>& states,
                 std::vector<std::uint32_t>& pending, std::uint32_t state) const;

  std::vector<Node> nodes_;
  std::vector<CharClass> classes_;
  std::uint32_t start_ = 0;
};

}  // namespace tarnhold
