/*
 * Turns the text of an ignore file into glob rules and decides which entries they leave out.
 * read_file loads the text and passes it to parse, which cuts it into lines, has parse_line
 * translate each one and collects the faults; a single fault means that no rules are returned.
 * excludes decodes the path once and tries the rules from last to first. It looks at the given
 * path alone and does not test its parents.
 */
#include "project/ignore_rules.hpp"

#include <fmt/format.h>

#include <optional>

#include "common/path_text.hpp"
#include "common/utf8.hpp"
#include "project/source_tree.hpp"

namespace tarnhold {
namespace {

// `text` is valid UTF-8.
std::string_view trim_trailing_whitespace(std::string_view text) {
  // Decodes from the front because a whitespace character can span several bytes. `end` stays just
  // behind the last other character, or at 0 for a blank line.
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    DecodedChar c = *decode_utf8(text.substr(i));
    i += c.length;
    if (!is_unicode_whitespace(c.value)) end = i;
  }
  return text.substr(0, end);
}

// The glob a line stands for, with its flags; nullopt for comments and blank
// lines, a fault description for a line that does not compile.
std::expected<std::optional<IgnoreRule>, std::string> parse_line(std::string_view line) {
  if (line.starts_with('#')) return std::nullopt;
  // A final backslash and space is an escaped space, so such a line is not trimmed and the glob
  // compiler turns the pair into a literal space.
  if (!line.ends_with("\\ ")) line = trim_trailing_whitespace(line);
  if (line.empty()) return std::nullopt;
  // Fault messages quote the line as it stands here, before its markers are stripped.
  const std::string_view written = line;

  IgnoreRule rule{};
  bool anchored = false;
  // Only the backslash goes: "\!x" becomes the glob "!x", whose "!" is an ordinary character and
  // no negation.
  if (line.starts_with("\\!") || line.starts_with("\\#")) {
    line.remove_prefix(1);
  } else {
    if (line.starts_with('!')) {
      rule.negated = true;
      line.remove_prefix(1);
    }
    if (line.starts_with('/')) {
      anchored = true;
      line.remove_prefix(1);
    }
  }
  if (line.ends_with('/')) {
    rule.directory_only = true;
    line.remove_suffix(1);
    // In a final "\/" the backslash escaped the slash just removed; left behind, it would be
    // reported as dangling.
    if (line.ends_with('\\')) line.remove_suffix(1);
  }

  std::string glob;
  bool any_depth = !anchored && line.find('/') == std::string_view::npos;
  if (any_depth && !line.starts_with("**/") && line != "**") glob = "**/";
  glob += line;
  // "dir/**" is everything below dir, never dir itself.
  if (glob.ends_with("/**")) glob += "/*";

  auto pattern = GlobPattern::compile(glob);
  if (!pattern)
    return std::unexpected(fmt::format("error parsing glob '{}': {}", written, pattern.error()));
  rule.pattern = std::move(*pattern);
  return rule;
}

std::u32string decode_path(std::string_view path) {
  std::u32string chars;
  chars.reserve(path.size());
  while (!path.empty()) {
    // ASCII bytes are code points already and skip the decoder.
    auto byte = static_cast<unsigned char>(path.front());
    if (byte < 0x80) {
      chars.push_back(byte);
      path.remove_prefix(1);
      continue;
    }
    auto decoded = decode_utf8(path);
    chars.push_back(decoded ? decoded->value : U'\uFFFD');
    path.remove_prefix(decoded ? decoded->length : invalid_utf8_length(path));
  }
  return chars;
}

}  // namespace

std::expected<IgnoreRules, std::string> IgnoreRules::parse(std::string_view text,
                                                           std::string_view shown_path) {
  IgnoreRules rules;
  std::string faults;
  auto report = [&](std::size_t number, std::string_view what) {
    if (!faults.empty()) faults += '\n';
    faults += fmt::format("{}: line {}: {}", shown_path, number, what);
  };
  for (std::size_t number = 1; !text.empty(); ++number) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A carriage return belongs to the line ending only if a line feed follows it.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!is_valid_utf8(line)) {
      report(number, IoError::other("the line is not valid UTF-8").text());
      break;
    }
    // Two layers: an error is a fault to report, while a value holding nothing is a comment or
    // blank line and adds no rule.
    auto rule = parse_line(line);
    if (!rule)
      report(number, rule.error());
    else if (*rule)
      rules.rules_.push_back(std::move(**rule));
  }
  if (!faults.empty()) return std::unexpected(std::move(faults));
  return rules;
}

std::expected<IgnoreRules, PackError> IgnoreRules::read_file(const std::filesystem::path& path) {
  std::string shown = path_text(path);
  auto contents = read_whole_file(path.native(), /*follow_links=*/true);
  // Has to come before the general check, which would otherwise report this case as an I/O error.
  if (!contents && contents.error().not_regular)
    return std::unexpected(PackError::invalid(path, std::string(kOnlyFilesAndDirectories)));
  if (!contents)
    return std::unexpected(
        PackError::invalid(path, fmt::format("{}: {}", shown, contents.error().io.text())));
  auto rules = parse(contents->bytes, shown);
  if (!rules) return std::unexpected(PackError::invalid(path, std::move(rules.error())));
  return std::move(*rules);
}

bool IgnoreRules::excludes(std::string_view relative_path, bool is_directory) const {
  if (rules_.empty()) return false;
  std::u32string chars = decode_path(relative_path);
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    // A skipped rule decides nothing, so earlier rules still get their say on a file.
    if (rule->directory_only && !is_directory) continue;
    // With "*.log" followed by "!keep.log", "keep.log" meets the negated rule first and stays,
    // while "a.log" falls through to the first rule and is left out.
    if (rule->pattern.matches(chars)) return !rule->negated;
  }
  return false;
}

}  // namespace tarnhold
