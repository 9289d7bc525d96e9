#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "main/args.hpp"

namespace tarnhold {

// What the parser does instead of giving Args: print `text` on standard output
// (help asked for) or standard error (usage errors, the help when no argument
// is given), then end with `status`.
struct ParseExit {
  int status = 0;
  bool to_stdout = false;
  std::string text;
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The whole parse, without side effects: `argv` includes the program name.
std::variant<Args, ParseExit> parse_command_line(const std::vector<std::string>& argv,
                                                 const EnvLookup& env);

// Parses the process's arguments and environment; prints and ends the process
// itself on help and usage errors.
Args parse_arguments(int argc, char** argv);

}  // namespace tarnhold
