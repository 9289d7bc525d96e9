/*
 * Turns a failed command-line parse into one problem, an optional hint and the command whose help
 * to point to, then formats that as the text to print. Words the parser could not place are
 * examined first, the root's before the chosen subcommand's; the exception itself is reworded only
 * when no such word is left. A separate check goes through the raw words for flags written with a
 * value. The checks read what parsing leaves in the command definition, so parsing has to come
 * first.
 */
#include "main/parse_arguments_usage_error.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "main/parse_arguments_suggestions.hpp"

namespace tarnhold {
namespace {

// A null app and the root, which has no parent, both give the bare program name, so an error
// without a context still points to a help command.
std::string command_path(const CLI::App* app) {
  if (app == nullptr || app->get_parent() == nullptr) return "tarnhold";
  return "tarnhold " + app->get_name();
}

// The library hands out names without dashes; they are put back here so that the names compare
// directly with what was typed.
std::vector<std::string> option_names(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app->get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// Words after "--" are arguments even when they begin with a dash.
bool after_separator(const std::vector<std::string>& words, std::string_view word) {
  // Without a separator this is the end of the list, so the second search covers nothing and only
  // a word equal to "--" gives true. A word found on both sides of the separator counts as
  // standing before it and goes on to the checks for unknown names.
  auto separator = std::find(words.begin(), words.end(), "--");
  return word == "--" || (std::find(words.begin(), separator, word) == separator &&
                          std::find(separator, words.end(), word) != words.end());
}

// A lone dash is an ordinary argument, not an option.
bool looks_like_option(std::string_view word) {
  return word.size() > 1 && word.front() == '-';
}

// "--out=x" names "--out"; "-ox" names "-o".
std::string_view option_name(std::string_view word) {
  if (word.starts_with("--")) return word.substr(0, word.find('='));
  return word.substr(0, 2);
}

std::string did_you_mean(const std::vector<std::string_view>& names) {
  // An empty hint is dropped by usage_error_text, so callers need not test for it.
  if (names.empty()) return "";
  return fmt::format("Did you mean {}?", quoted_alternatives(names));
}

// A long name is compared with the long names; a single letter, which is
// close to every other letter, only with the long names it begins.
std::string suggest_option(const CLI::App* app, std::string_view typed) {
  std::vector<std::string> names = option_names(app);
  std::vector<std::string_view> matches;
  if (typed.starts_with("--")) {
    std::vector<std::string_view> bare;
    for (const auto& name : names)
      if (name.starts_with("--")) bare.push_back(std::string_view(name).substr(2));
    // This relies on closest_names returning views into the strings it was given: each match is
    // widened backwards by two characters to take in the dashes that stand before it in `names`.
    for (std::string_view match : closest_names(typed.substr(2), bare))
      matches.push_back({match.data() - 2, match.size() + 2});
  } else if (typed.size() == 2) {
    // For "-o" this offers "--out"; the size test leaves out long names of a single letter.
    for (const auto& name : names)
      if (name.size() > 3 && name.starts_with("--") && name[2] == typed[1]) matches.push_back(name);
  }
  return did_you_mean(matches);
}

std::string suggest_subcommand(const CommandDefinition& definition, std::string_view typed) {
  std::vector<std::string_view> names;
  for (const CLI::App* sub : definition.subcommands) names.push_back(sub->get_name());
  return did_you_mean(closest_names(typed, names));
}

bool is_root_option(const CommandDefinition& definition, std::string_view name) {
  for (const auto& root_name : option_names(&definition.root))
    if (root_name == name) return true;
  return false;
}

UsageError unknown_in_subcommand(const CommandDefinition& definition, const CLI::App* sub,
                                 std::string_view word) {
  std::string path = command_path(sub);
  if (!looks_like_option(word))
    return {fmt::format("unexpected argument '{}' for '{}'", word, path), "", sub};
  std::string_view name = option_name(word);
  // The library's get_option throws for a name it does not know, so this test has to come before
  // the lookup.
  if (is_root_option(definition, name)) {
    const CLI::Option* option = definition.root.get_option(std::string(name));
    return {fmt::format("'{}' is an option of 'tarnhold', not of '{}'", name, path),
            fmt::format("Give it before the subcommand: tarnhold {} {} {}", name,
                        option->get_type_name(), sub->get_name()),
            sub};
  }
  return {fmt::format("unknown option '{}' for '{}'", name, path), suggest_option(sub, name), sub};
}

UsageError unknown_in_root(const CommandDefinition& definition, std::string_view word) {
  // A plain word left over at the root stands where a subcommand belongs, so it is reported as a
  // mistyped one.
  if (!looks_like_option(word)) return unknown_subcommand(definition, word);
  std::string_view name = option_name(word);
  return {fmt::format("unknown option '{}'", name), suggest_option(&definition.root, name),
          &definition.root};
}

std::optional<UsageError> first_leftover(const CommandDefinition& definition,
                                         const std::vector<std::string>& words) {
  const CLI::App* sub = definition.chosen();
  // The chosen subcommand may be null and is then skipped. Passing false keeps each app to its own
  // leftovers, which is what lets the comparison with `sub` pick the wording.
  for (const CLI::App* app : {&definition.root, sub}) {
    if (app == nullptr) continue;
    auto left = app->remaining(false);
    if (left.empty()) continue;
    const std::string& word = left.front();
    if (after_separator(words, word))
      return UsageError{fmt::format("unexpected argument '{}'", word), "", app};
    if (app == sub) return unknown_in_subcommand(definition, sub, word);
    return unknown_in_root(definition, word);
  }
  return std::nullopt;
}

// The parser's argument-count messages are "NAME: 1 required TYPE missing",
// "NAME: At Most 1 required but received 2" and "NAME was given a disallowed
// flag override".
std::string reword_argument_mismatch(std::string_view what) {
  constexpr std::string_view kFlagOverride = " was given a disallowed flag override";
  if (what.ends_with(kFlagOverride))
    return fmt::format("'--{}' takes no value", what.substr(0, what.size() - kFlagOverride.size()));
  // For "--out: 1 required TEXT missing" the colon is at 5 and the rest begins at 7, which gives
  // "'--out' needs a value". Text in none of the known forms is returned unchanged.
  std::size_t colon = what.find(": ");
  if (colon == std::string_view::npos) return std::string(what);
  std::string_view name = what.substr(0, colon);
  std::string_view rest = what.substr(colon + 2);
  if (rest.starts_with("At Most ")) return fmt::format("'{}' may be given only once", name);
  if (rest.ends_with(" missing")) return fmt::format("'{}' needs a value", name);
  return std::string(what);
}

}  // namespace

std::string usage_error_text(const UsageError& error) {
  // The tip brings its own line feed, so an empty one leaves no blank line.
  std::string tip = error.tip.empty() ? "" : error.tip + "\n";
  return fmt::format("tarnhold: {}\n{}Run '{} --help' for more information.\n", error.problem, tip,
                     command_path(error.context));
}

UsageError unknown_subcommand(const CommandDefinition& definition, std::string_view name) {
  return {fmt::format("unknown subcommand '{}'", name), suggest_subcommand(definition, name),
          &definition.root};
}

UsageError describe_parse_error(const CommandDefinition& definition, const CLI::ParseError& error,
                                const std::vector<std::string>& words) {
  // A leftover outranks the exception, since a mistyped subcommand also leaves the required one
  // missing.
  if (auto leftover = first_leftover(definition, words)) return *std::move(leftover);
  const CLI::App* context = definition.chosen();
  if (context == nullptr) context = &definition.root;
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error))
    return {reword_argument_mismatch(error.what()), "", context};
  // Both names come from the definition, not from the exception, so another pair of excluding
  // options would need its own wording.
  if (dynamic_cast<const CLI::ExcludesError*>(&error))
    return {fmt::format("'{}' cannot be used with '{}'", definition.apply_plan->get_name(),
                        definition.apply_file->get_name()),
            "", context};
  // Once a subcommand is chosen, something else is missing, and the parser's own text is used.
  if (dynamic_cast<const CLI::RequiredError*>(&error) && definition.chosen() == nullptr)
    return {"a subcommand is required", "", context};
  return {error.what(), "", context};
}

std::optional<UsageError> flag_given_a_value(const CommandDefinition& definition,
                                             const std::vector<std::string>& words) {
  const CLI::App* sub = definition.chosen();
  if (sub == nullptr) return std::nullopt;
  for (const std::string& word : words) {
    if (word == "--") break;
    for (const CLI::Option* option : sub->get_options()) {
      // An expected maximum of zero marks a flag. For "--yes=true" the prefix "--yes=" matches,
      // while a plain "--yes" does not.
      if (option->get_items_expected_max() != 0 || option == sub->get_help_ptr()) continue;
      for (const auto& name : option->get_lnames())
        if (word.starts_with("--" + name + "="))
          return UsageError{fmt::format("'--{}' takes no value", name), "", sub};
    }
  }
  return std::nullopt;
}

}  // namespace tarnhold
