#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnhold {

// The ignore file's rules read the plain way, for files whose every rule is a
// simple glob (see reference_glob.hpp) without white space and without a
// backslash before a trailing "/": comments, "\!" and "\#", "!" negation,
// the "/" anchor, the trailing "/" for directories, and names at any depth
// for patterns without "/". The last matching rule decides.
class ReferenceIgnore {
 public:
  // nullopt when some line lies outside that subset.
  static std::optional<ReferenceIgnore> read(std::string_view text);

  // false when a rule does not compile (a dangling backslash).
  bool compiles() const { return compiles_; }
  bool excludes(std::u32string_view path, bool is_directory) const;

 private:
  struct Rule {
    std::u32string pattern;
    bool negated = false;
    bool directory_only = false;
    bool whole_path = false;
  };

  std::vector<Rule> rules_;
  bool compiles_ = true;
};

}  // namespace tarnhold
