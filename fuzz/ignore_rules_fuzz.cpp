// The ignore file's reader and matcher. The input is the file's text, a NUL,
// then one relative path per line ("/" at the end for a directory). Simple
// globs among the lines, and files of simple rules, are also held against
// plain reference matchers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "fuzz/support/fuzz_check.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/reference_glob.hpp"
#include "fuzz/support/reference_ignore.hpp"
#include "project/glob_pattern.hpp"
#include "project/ignore_rules.hpp"

namespace tarnhold {
namespace {

// Splits the input into rules and paths, runs the real parser and matcher on them, and compares
// the outcome with two references: one for single globs, one for whole rule files. A reference
// that gives no answer for its input skips that comparison. Entries hold views into the fuzz
// input, with the closing slash of a directory turned into the flag.
struct Entry {
  std::string_view path;
  bool is_directory;
};

// Blank lines are kept, but a final line feed adds no empty line: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::vector<Entry> entries_of(std::string_view text) {
  std::vector<Entry> entries;
  for (std::string_view line : lines_of(text)) {
    bool is_directory = line.ends_with('/');
    // "src/" becomes "src" with the flag set, and a lone "/" becomes empty and is dropped below.
    if (is_directory) line.remove_suffix(1);
    // Only valid UTF-8 may pass, because code_points later decodes these paths without checking.
    if (!line.empty() && is_valid_utf8(line)) entries.push_back({line, is_directory});
  }
  return entries;
}

// The text must be valid UTF-8: the decoded value is used without a test for failure.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    auto decoded = decode_utf8(text);
    out.push_back(decoded->value);
    text.remove_prefix(decoded->length);
  }
  return out;
}

void check_simple_glob(std::string_view line, const std::vector<Entry>& entries) {
  if (!is_valid_utf8(line)) return;
  std::u32string pattern = code_points(line);
  auto expected = simple_glob_compiles(pattern);
  // No value means the reference does not judge this pattern; a value of false means the pattern
  // must fail to compile.
  if (!expected) return;
  auto glob = GlobPattern::compile(line);
  fuzz_require(glob.has_value() == *expected, "a simple glob compiles where it should not, or not");
  if (!glob) return;
  for (const Entry& entry : entries) {
    std::u32string path = code_points(entry.path);
    fuzz_require(glob->matches(path) == simple_glob_matches(pattern, path),
                 "a simple glob matches otherwise than the reference");
  }
}

}  // namespace
}  // namespace tarnhold

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnhold;
  // Without a NUL the whole input is rules and there are no paths.
  auto [rules_text, paths_text] = split_pair(fuzz_text(data, size));
  std::vector<Entry> entries = entries_of(paths_text);
  auto rules = IgnoreRules::parse(rules_text, ".tarnholdignore");
  if (!rules) {
    fuzz_require(is_valid_utf8(rules.error()), "an ignore-rule message is not UTF-8");
  } else {
    // The answers are dropped here; this pass only runs the matcher on rules that the references
    // may not cover.
    for (const Entry& entry : entries) (void)rules->excludes(entry.path, entry.is_directory);
  }
  // Each line is tried as a glob even when the file as a whole did not parse.
  for (std::string_view line : lines_of(rules_text)) check_simple_glob(line, entries);
  if (auto reference = ReferenceIgnore::read(rules_text)) {
    fuzz_require(rules.has_value() == reference->compiles(),
                 "simple ignore rules read where they should not, or not");
    // The check above has made sure that both sides accepted the rules, so they can be compared
    // path by path.
    if (rules)
      for (const Entry& entry : entries)
        fuzz_require(rules->excludes(entry.path, entry.is_directory) ==
                         reference->excludes(code_points(entry.path), entry.is_directory),
                     "simple ignore rules exclude otherwise than the reference");
  }
  return 0;
}
