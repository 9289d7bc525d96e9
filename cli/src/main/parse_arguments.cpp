/*
 * Turns the words of a command line, with an environment lookup as fallback, into either complete
 * arguments or a text to print and an exit status. parse_words builds the command definition,
 * whose options write into its ParsedValues while the CLI11 parser runs; finish then fills gaps
 * from the environment, checks the values and moves them into the options of the chosen
 * subcommand. Failures become a UsageError, worded from the words the parser left over before the
 * error it threw. The process itself is touched in parse_arguments, which reads the environment,
 * prints and exits.
 */
#include "main/parse_arguments.hpp"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "common/io.hpp"
#include "common/utf8.hpp"

namespace tarnhold {
namespace {

// Optimal string alignment distance over bytes, keeping three rows.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      // Two neighbouring letters swapped count as one edit. For "plna" against "plan", at i = 4
      // and j = 4, before[2] is 0 for "pl" against "pl", so the distance is 1 instead of the 2
      // that substitutions give.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // After both swaps `previous` is the row just filled, `before` the one above it, and `current`
    // the oldest, free to be overwritten.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  // The last row was swapped into `previous`; with an empty `a` it still holds the first row,
  // giving b.size().
  return previous[b.size()];
}

}  // namespace

// Ties are all kept, in the order of the candidates, and a closer one throws out those found so
// far. The views returned are the candidates' own, so they last as long as the strings behind
// them; suggest_option relies on this.
std::vector<std::string_view> closest_names(std::string_view typed,
                                            std::span<const std::string_view> candidates) {
  std::vector<std::string_view> closest;
  std::size_t best = std::numeric_limits<std::size_t>::max();
  for (std::string_view candidate : candidates) {
    std::size_t distance = edit_distance(typed, candidate);
    // At most a third of the longer name may differ. "aply" for "apply" passes with 1 * 3 <= 5;
    // "hl" for "help" fails with 2 * 3 > 4.
    if (distance * 3 > std::max(typed.size(), candidate.size()) || distance > best) continue;
    if (distance < best) {
      best = distance;
      closest.clear();
    }
    closest.push_back(candidate);
  }
  return closest;
}

std::string quoted_alternatives(std::span<const std::string_view> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last gap reads " or ", earlier ones ", ": three names give 'a', 'b' or 'c'. No names
    // give an empty text.
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += fmt::format("'{}'", names[i]);
  }
  return text;
}

namespace {

constexpr std::string_view kDefaultEndpoint = "https://api.tarnhold.dev";
constexpr std::string_view kDefaultManifestFile = "tarnhold.yaml";
constexpr const char* kEndpointVariable = "TARNHOLD_ENDPOINT";
constexpr const char* kTokenVariable = "TARNHOLD_TOKEN";

// What the parser writes into while it reads the command line.
struct ParsedValues {
  // The initial values are the defaults: an option left out does not touch its string, and
  // capture_default_str shows in the help what the string holds when the option is defined.
  std::string endpoint{kDefaultEndpoint};
  std::string token;
  std::string plan_file{kDefaultManifestFile};
  std::string plan_out;
  std::string apply_file{kDefaultManifestFile};
  std::string apply_plan;
  std::vector<std::string> allow;
  std::string export_out;
  std::string pull_file{kDefaultManifestFile};
  bool write = false;
  bool yes = false;
  std::string help_target;
};

// The command definition handed to the parser, with the storage its options
// fill. Neither copied nor moved: the parser keeps pointers into it.
struct CommandDefinition {
  CommandDefinition();
  CommandDefinition(const CommandDefinition&) = delete;
  CommandDefinition& operator=(const CommandDefinition&) = delete;

  // Declared before `root`, so it is there before the options bind to it and goes after them.
  ParsedValues values;
  CLI::App root;
  CLI::Option* endpoint = nullptr;
  CLI::Option* token = nullptr;
  CLI::App* plan = nullptr;
  CLI::Option* plan_out = nullptr;
  CLI::App* apply = nullptr;
  CLI::Option* apply_file = nullptr;
  CLI::Option* apply_plan = nullptr;
  CLI::App* export_ = nullptr;
  CLI::Option* export_out = nullptr;
  CLI::App* pull = nullptr;
  CLI::App* unlock = nullptr;
  CLI::App* help = nullptr;
  // In the order the help lists them.
  std::array<CLI::App*, 6> subcommands{};

  // The subcommand the command line chose, or nullptr.
  CLI::App* chosen() const;
};

// The parser reads the environment itself when it knows an option's variable,
// which would make parsing depend on the process; the fallback is applied
// after parsing instead, and this formatter still names the variable in help
// (never its value), where the parser's own formatter would.
class EnvironmentFormatter : public CLI::Formatter {
 public:
  void add(const CLI::Option* option, std::string variable, bool required) {
    fallbacks_.push_back({option, std::move(variable), required});
  }

  // The parser is not told that an option has a variable or is required, so the base class prints
  // neither; both labels are added here. The token's text ends in REQUIRED (Env:TARNHOLD_TOKEN).
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string text = CLI::Formatter::make_option_opts(option);
    for (const auto& fallback : fallbacks_) {
      if (fallback.option != option) continue;
      if (fallback.required) text += " " + get_label("REQUIRED");
      text += " (" + get_label("Env") + ":" + fallback.variable + ")";
    }
    return text;
  }

 private:
  struct Fallback {
    const CLI::Option* option;
    std::string variable;
    bool required;
  };
  std::vector<Fallback> fallbacks_;
};

// A second occurrence becomes a parse error, which reword_argument_mismatch turns into "may be
// given only once", so neither value silently wins.
CLI::Option* once(CLI::Option* option) {
  return option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

// `value` is bound by reference: the parser writes to it during the parse, so it must outlive the
// app.
CLI::Option* value_option(CLI::App* app, const std::string& names, std::string& value,
                          const char* value_name, const std::string& help = "") {
  return once(app->add_option(names, value, help)->type_name(value_name));
}

// With the override disabled a flag cannot be switched off by "--yes=false"; flag_given_a_value
// catches the spelling the parser still accepts.
CLI::Option* flag(CLI::App* app, const std::string& name, bool& value,
                  const std::string& help = "") {
  return once(app->add_flag(name, value, help)->disable_flag_override());
}

CommandDefinition::CommandDefinition()
    : root("A Tarnhold project's configuration, from a file", "tarnhold") {
  // Subcommands take the formatter and the help flag from the root when they
  // are added, so both are set first.
  auto formatter = std::make_shared<EnvironmentFormatter>();
  root.formatter(formatter);
  root.require_subcommand(1);

  endpoint = value_option(&root, "--endpoint", values.endpoint, "ENDPOINT", "The manage API")
                 ->capture_default_str();
  // Not marked as required with the parser, which would fail before the environment was asked;
  // finish makes that check.
  token = value_option(&root, "--token", values.token, "TOKEN",
                       "An API token, `<access key id>:<secret>`; it names the project");
  formatter->add(endpoint, kEndpointVariable, false);
  formatter->add(token, kTokenVariable, true);

  plan = root.add_subcommand("plan",
                             "Uploads the file's sources and shows what applying it would change");
  value_option(plan, "-f,--file", values.plan_file, "FILE")->capture_default_str();
  plan_out = value_option(plan, "--out", values.plan_out, "OUT",
                          "Saves the plan, to apply exactly it later");

  apply = root.add_subcommand(
      "apply", "Makes the project what the file says. Every dangerous step needs its allowance");
  apply_file = value_option(apply, "-f,--file", values.apply_file, "FILE")->capture_default_str();
  apply_plan = value_option(
      apply, "--plan", values.apply_plan, "PLAN",
      "A saved plan: applies its manifest, and only if the project still plans the same");
  // Counted per occurrence, so the default of --file does not conflict.
  apply_plan->excludes(apply_file);
  // One value per --allow, with all occurrences collected in order. Without the limit a list
  // option would go on to take the words after its value, so `--allow a b` would accept b instead
  // of reporting it as unexpected.
  apply
      ->add_option("--allow", values.allow,
                   "`<effect>:<kind>/<name>`, for each effect of each dangerous step")
      ->type_name("ALLOW")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  export_ =
      root.add_subcommand("export", "Writes the project as a manifest, naming sources by digest");
  export_out = value_option(export_, "-o,--out", values.export_out, "OUT",
                            "Where to write it; standard output if left out");

  pull = root.add_subcommand(
      "pull", "Shows how the file would change to say what the project is; --write changes it");
  value_option(pull, "-f,--file", values.pull_file, "FILE")->capture_default_str();
  flag(pull, "--write", values.write);

  unlock = root.add_subcommand(
      "unlock", "Releases the project from the apply holding it, whoever started it; asks first");
  flag(unlock, "--yes", values.yes, "Releases without asking");

  help = root.add_subcommand("help", "Print this message or the help of the given subcommand");
  help->add_option("subcommand", values.help_target, "The subcommand whose help to print")
      ->type_name("SUBCOMMAND");

  // Also searched for `help NAME` and for suggestions. A new subcommand needs a place here, the
  // array's size raised to match, and a branch in chosen_command, whose last line takes whatever
  // is left for unlock.
  subcommands = {plan, apply, export_, pull, unlock, help};
}

CLI::App* CommandDefinition::chosen() const {
  auto selected = root.get_subcommands();
  return selected.empty() ? nullptr : selected.front();
}

// One usage error: what is wrong, an optional hint, and the command whose
// help the message points to.
struct UsageError {
  std::string problem;
  std::string tip;
  const CLI::App* context = nullptr;
};

std::string command_path(const CLI::App* app) {
  if (app == nullptr || app->get_parent() == nullptr) return "tarnhold";
  return "tarnhold " + app->get_name();
}

std::vector<std::string> option_names(const CLI::App* app) {
  std::vector<std::string> names;
  // The names carry their dashes, ready to compare with what was typed. Positional arguments have
  // neither long nor short names and add nothing.
  for (const CLI::Option* option : app->get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// Words after "--" are arguments even when they begin with a dash.
bool after_separator(const std::vector<std::string>& words, std::string_view word) {
  // The parser hands back leftover words without their positions, so the word is looked up again.
  // It counts only if it does not also stand before the separator: in `plan -x -- -x` the word -x
  // is still reported as an option.
  auto separator = std::find(words.begin(), words.end(), "--");
  return word == "--" || (std::find(words.begin(), separator, word) == separator &&
                          std::find(separator, words.end(), word) != words.end());
}

bool looks_like_option(std::string_view word) {
  return word.size() > 1 && word.front() == '-';
}

// "--out=x" names "--out"; "-ox" names "-o".
std::string_view option_name(std::string_view word) {
  if (word.starts_with("--")) return word.substr(0, word.find('='));
  return word.substr(0, 2);
}

std::string did_you_mean(const std::vector<std::string_view>& names) {
  if (names.empty()) return "";
  return fmt::format("Did you mean {}?", quoted_alternatives(names));
}

// A long name is compared with the long names; a single letter, which is
// close to every other letter, only with the long names it begins.
std::string suggest_option(const CLI::App* app, std::string_view typed) {
  std::vector<std::string> names = option_names(app);
  std::vector<std::string_view> matches;
  if (typed.starts_with("--")) {
    // Compared without the dashes, which would lengthen the names and loosen the one-third rule.
    // "flow" against "allow" is 2 edits with 6 > 5, so there is no hint; with the dashes 6 <= 7
    // would pass.
    std::vector<std::string_view> bare;
    for (const auto& name : names)
      if (name.starts_with("--")) bare.push_back(std::string_view(name).substr(2));
    // Each match points two characters into one of `names`, so stepping back by two gives the name
    // with its dashes again.
    for (std::string_view match : closest_names(typed.substr(2), bare))
      matches.push_back({match.data() - 2, match.size() + 2});
  } else if (typed.size() == 2) {
    // "-w" for pull gives "--write". The size test leaves out long names of one letter.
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

// "help NAME" with a name that is no subcommand.
UsageError unknown_subcommand(const CommandDefinition& definition, std::string_view name) {
  return {fmt::format("unknown subcommand '{}'", name), suggest_subcommand(definition, name),
          &definition.root};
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
  // The value after '=' is dropped before the option is quoted, so `plan --token=abc` names
  // --token and does not print abc.
  std::string_view name = option_name(word);
  // The order matters: a root option is known, merely misplaced, so it is tested before a spelling
  // hint is sought. `plan --token x` gets "tarnhold --token TOKEN plan", with the type name in
  // place of the value.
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
  // Where a subcommand was expected, a plain word is taken for a misspelt one: "aply" leads to
  // "Did you mean 'apply'?".
  if (!looks_like_option(word)) return unknown_subcommand(definition, word);
  std::string_view name = option_name(word);
  return {fmt::format("unknown option '{}'", name), suggest_option(&definition.root, name),
          &definition.root};
}

std::optional<UsageError> first_leftover(const CommandDefinition& definition,
                                         const std::vector<std::string>& words) {
  const CLI::App* sub = definition.chosen();
  // The root's leftovers are reported before the subcommand's. `sub` is null when no subcommand
  // was recognised.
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
  // This message gives the flag's name without dashes: "yes was given a disallowed flag override"
  // becomes "'--yes' takes no value".
  if (what.ends_with(kFlagOverride))
    return fmt::format("'--{}' takes no value", what.substr(0, what.size() - kFlagOverride.size()));
  std::size_t colon = what.find(": ");
  if (colon == std::string_view::npos) return std::string(what);
  std::string_view name = what.substr(0, colon);
  std::string_view rest = what.substr(colon + 2);
  // For instance "--out: At Most 1 required but received 2" becomes "'--out' may be given only
  // once".
  if (rest.starts_with("At Most ")) return fmt::format("'{}' may be given only once", name);
  if (rest.ends_with(" missing")) return fmt::format("'{}' needs a value", name);
  return std::string(what);
}

// The message printed for a usage error, ending in a line feed.
std::string usage_error_text(const UsageError& error) {
  std::string tip = error.tip.empty() ? "" : error.tip + "\n";
  return fmt::format("tarnhold: {}\n{}Run '{} --help' for more information.\n", error.problem, tip,
                     command_path(error.context));
}

// A parser error in words, preferring what the user mistyped (an unknown
// name, a misplaced root option) over what that left unmet. `words`
// excludes the program name.
UsageError describe_parse_error(const CommandDefinition& definition, const CLI::ParseError& error,
                                const std::vector<std::string>& words) {
  if (auto leftover = first_leftover(definition, words)) return *std::move(leftover);
  const CLI::App* context = definition.chosen();
  if (context == nullptr) context = &definition.root;
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error))
    return {reword_argument_mismatch(error.what()), "", context};
  // The names can be fixed because --plan and --file are the one pair declared to exclude each
  // other.
  if (dynamic_cast<const CLI::ExcludesError*>(&error))
    return {fmt::format("'{}' cannot be used with '{}'", definition.apply_plan->get_name(),
                        definition.apply_file->get_name()),
            "", context};
  if (dynamic_cast<const CLI::RequiredError*>(&error) && definition.chosen() == nullptr)
    return {"a subcommand is required", "", context};
  return {error.what(), "", context};
}

// A flag written with a value ("--yes=true"), which the parser lets through
// when the value happens to be the flag's own. `words` excludes the program name.
std::optional<UsageError> flag_given_a_value(const CommandDefinition& definition,
                                             const std::vector<std::string>& words) {
  const CLI::App* sub = definition.chosen();
  if (sub == nullptr) return std::nullopt;
  for (const std::string& word : words) {
    if (word == "--") break;
    for (const CLI::Option* option : sub->get_options()) {
      // No items expected marks a flag; the help flag is left to the parser.
      if (option->get_items_expected_max() != 0 || option == sub->get_help_ptr()) continue;
      // The '=' is part of the comparison, so "--write=x" matches and "--writer" does not.
      for (const auto& name : option->get_lnames())
        if (word.starts_with("--" + name + "="))
          return UsageError{fmt::format("'--{}' takes no value", name), "", sub};
    }
  }
  return std::nullopt;
}

using Parsed = std::variant<Args, ParseExit>;

ParseExit usage_exit(const UsageError& error) {
  return {2, false, usage_error_text(error)};
}

std::string help_of(const CLI::App& app) {
  std::string path = app.get_parent() == nullptr ? "tarnhold" : "tarnhold " + app.get_name();
  return app.get_formatter()->make_help(&app, path, CLI::AppFormatMode::Normal);
}

Parsed help_subcommand(const CommandDefinition& definition) {
  const std::string& target = definition.values.help_target;
  if (target.empty()) return ParseExit{0, true, help_of(definition.root)};
  for (const CLI::App* sub : definition.subcommands)
    if (sub->get_name() == target) return ParseExit{0, true, help_of(*sub)};
  return usage_exit(unknown_subcommand(definition, target));
}

std::optional<std::string> non_empty(const EnvLookup& env, const char* variable) {
  auto value = env(variable);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The command line wins over the variable; an empty variable counts as unset.
// Neither value is ever quoted in a message: the token is a secret.
std::optional<UsageError> resolve_text(const CLI::Option& option, std::string& value,
                                       const EnvLookup& env, const char* variable,
                                       const CLI::App& root) {
  // count() tells a value from the command line apart from a default already in `value`, so
  // --endpoint wins over the variable even when it repeats the default.
  if (option.count() > 0) {
    if (is_valid_utf8(value)) return std::nullopt;
    return UsageError{fmt::format("the value of '{}' is not valid UTF-8", option.get_name()), "",
                      &root};
  }
  auto from_env = non_empty(env, variable);
  if (!from_env) return std::nullopt;
  if (!is_valid_utf8(*from_env))
    return UsageError{fmt::format("the value of {} is not valid UTF-8", variable), "", &root};
  value = std::move(*from_env);
  return std::nullopt;
}

std::optional<std::filesystem::path> optional_path(const CLI::Option& option, std::string& value) {
  if (option.count() == 0) return std::nullopt;
  return std::filesystem::path(std::move(value));
}

// Moves the strings out of the definition, so it is called once, as the last step. The parser has
// made sure of one subcommand and finish has dealt with `help`, which leaves unlock for the final
// return.
Command chosen_command(CommandDefinition& definition) {
  ParsedValues& v = definition.values;
  const CLI::App* sub = definition.chosen();
  if (sub == definition.plan)
    return PlanOptions{std::move(v.plan_file), optional_path(*definition.plan_out, v.plan_out)};
  if (sub == definition.apply)
    return ApplyOptions{std::move(v.apply_file),
                        optional_path(*definition.apply_plan, v.apply_plan), std::move(v.allow)};
  if (sub == definition.export_)
    return ExportOptions{optional_path(*definition.export_out, v.export_out)};
  if (sub == definition.pull) return PullOptions{std::move(v.pull_file), v.write};
  return UnlockOptions{v.yes};
}

Parsed finish(CommandDefinition& definition, const std::vector<std::string>& words,
              const EnvLookup& env) {
  // Comes before the other checks, so that help needs neither a token nor valid values in the
  // environment.
  if (definition.help->parsed()) return help_subcommand(definition);
  if (auto error = flag_given_a_value(definition, words)) return usage_exit(*error);
  ParsedValues& values = definition.values;
  if (auto error = resolve_text(*definition.endpoint, values.endpoint, env, kEndpointVariable,
                                definition.root))
    return usage_exit(*error);
  if (auto error =
          resolve_text(*definition.token, values.token, env, kTokenVariable, definition.root))
    return usage_exit(*error);
  // After resolve_text, an empty token that was not on the command line means the variable was
  // unset or empty too.
  if (definition.token->count() == 0 && values.token.empty())
    return usage_exit({fmt::format("'--token' is required: give it or set {}", kTokenVariable), "",
                       &definition.root});
  // The list is empty unless apply was chosen. The file options are not checked: to a POSIX system
  // a path is a string of bytes and need not be UTF-8.
  for (const std::string& allow : values.allow)
    if (!is_valid_utf8(allow))
      return usage_exit({"a value of '--allow' is not valid UTF-8", "", definition.apply});
  return Args{std::move(values.endpoint), std::move(values.token), chosen_command(definition)};
}

Parsed parse_words(const std::vector<std::string>& words, const EnvLookup& env) {
  CommandDefinition definition;
  // Nothing at all to go on: the help, as a usage error.
  if (words.empty()) return ParseExit{2, false, help_of(definition.root)};
  // This overload of parse takes the words last first, as it pops them from the back: `plan --out
  // p` is handed over as p, --out, plan.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    definition.root.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // help() passes on to the chosen subcommand, so `plan --help` prints plan's. CallForHelp is
    // itself a ParseError and must be caught first, or it would be reported as a usage error.
    return ParseExit{0, true, definition.root.help()};
  } catch (const CLI::ParseError& error) {
    return usage_exit(describe_parse_error(definition, error, words));
  }
  return finish(definition, words, env);
}

}  // namespace

std::variant<Args, ParseExit> parse_command_line(const std::vector<std::string>& argv,
                                                 const EnvLookup& env) {
  std::vector<std::string> words;
  // The first entry is the program name. An empty argv has none, and begin() + 1 would run past
  // its end.
  if (!argv.empty()) words.assign(argv.begin() + 1, argv.end());
  // The definition is fixed, so the parser refusing it, or running out of
  // memory, is not the user's doing.
  try {
    return parse_words(words, env);
  } catch (const std::exception& error) {
    // Usage errors were dealt with inside parse_words; the separate status keeps what arrives here
    // apart from them.
    return ParseExit{101, false, fmt::format("tarnhold: internal error: {}\n", error.what())};
  }
}

Args parse_arguments(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  auto env = [](const std::string& name) -> std::optional<std::string> {
    // Copied at once, since the string getenv points to may change when the environment does.
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
  };
  auto parsed = parse_command_line(words, env);
  // The one way this function returns; the other result ends the process below.
  if (auto* args = std::get_if<Args>(&parsed)) return std::move(*args);
  const auto& exit = std::get<ParseExit>(parsed);
  (void)(exit.to_stdout ? print_out(exit.text) : print_err(exit.text));
  std::exit(exit.status);
}

}  // namespace tarnhold
