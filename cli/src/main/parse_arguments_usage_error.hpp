#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/parse_arguments_definition.hpp"

namespace tarnhold {

// One usage error: what is wrong, an optional hint, and the command whose
// help the message points to.
struct UsageError {
  std::string problem;
  std::string tip;
  const CLI::App* context = nullptr;
};

// The message printed for it, ending in a line feed.
std::string usage_error_text(const UsageError& error);

// A parser error in words, preferring what the user mistyped (an unknown
// name, a misplaced root option) over what that left unmet. `words`
// excludes the program name.
UsageError describe_parse_error(const CommandDefinition& definition, const CLI::ParseError& error,
                                const std::vector<std::string>& words);

// "help NAME" with a name that is no subcommand.
UsageError unknown_subcommand(const CommandDefinition& definition, std::string_view name);

// A flag written with a value ("--yes=true"), which the parser lets through
// when the value happens to be the flag's own. `words` excludes the program name.
std::optional<UsageError> flag_given_a_value(const CommandDefinition& definition,
                                             const std::vector<std::string>& words);

}  // namespace tarnhold
