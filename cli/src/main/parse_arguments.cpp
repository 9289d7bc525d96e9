#include "main/parse_arguments.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>

#include "common/io.hpp"
#include "common/utf8.hpp"
#include "main/parse_arguments_definition.hpp"
#include "main/parse_arguments_usage_error.hpp"

namespace tarnhold {
namespace {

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
  if (definition.help->parsed()) return help_subcommand(definition);
  if (auto error = flag_given_a_value(definition, words)) return usage_exit(*error);
  ParsedValues& values = definition.values;
  if (auto error = resolve_text(*definition.endpoint, values.endpoint, env, kEndpointVariable,
                                definition.root))
    return usage_exit(*error);
  if (auto error =
          resolve_text(*definition.token, values.token, env, kTokenVariable, definition.root))
    return usage_exit(*error);
  if (definition.token->count() == 0 && values.token.empty())
    return usage_exit({fmt::format("'--token' is required: give it or set {}", kTokenVariable), "",
                       &definition.root});
  for (const std::string& allow : values.allow)
    if (!is_valid_utf8(allow))
      return usage_exit({"a value of '--allow' is not valid UTF-8", "", definition.apply});
  return Args{std::move(values.endpoint), std::move(values.token), chosen_command(definition)};
}

Parsed parse_words(const std::vector<std::string>& words, const EnvLookup& env) {
  CommandDefinition definition;
  // Nothing at all to go on: the help, as a usage error.
  if (words.empty()) return ParseExit{2, false, help_of(definition.root)};
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    definition.root.parse(reversed);
  } catch (const CLI::CallForHelp&) {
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
  if (!argv.empty()) words.assign(argv.begin() + 1, argv.end());
  // The definition is fixed, so the parser refusing it, or running out of
  // memory, is not the user's doing.
  try {
    return parse_words(words, env);
  } catch (const std::exception& error) {
    return ParseExit{101, false, fmt::format("tarnhold: internal error: {}\n", error.what())};
  }
}

Args parse_arguments(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  auto env = [](const std::string& name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
  };
  auto parsed = parse_command_line(words, env);
  if (auto* args = std::get_if<Args>(&parsed)) return std::move(*args);
  const auto& exit = std::get<ParseExit>(parsed);
  (void)(exit.to_stdout ? print_out(exit.text) : print_err(exit.text));
  std::exit(exit.status);
}

}  // namespace tarnhold
