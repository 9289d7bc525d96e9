#include "main/parse_arguments.hpp"

#include <cstdlib>

#include "common/output.hpp"

namespace tarnhold {

std::variant<Args, ParseExit> parse_command_line(const std::vector<std::string>&,
                                                 const EnvLookup&) {
  return ParseExit{2, false, "tarnhold: the command line is not read yet\n"};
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
