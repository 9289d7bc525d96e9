#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnhold {

struct PlanOptions {
  std::filesystem::path file;
  std::optional<std::filesystem::path> out;
};

struct ApplyOptions {
  std::filesystem::path file;
  std::optional<std::filesystem::path> plan;
  std::vector<std::string> allow;
};

struct ExportOptions {
  std::optional<std::filesystem::path> out;
};

struct PullOptions {
  std::filesystem::path file;
  bool write = false;
};

struct UnlockOptions {
  bool yes = false;
};

using Command = std::variant<PlanOptions, ApplyOptions, ExportOptions, PullOptions, UnlockOptions>;

struct Args {
  std::string endpoint;
  std::string token;
  Command command;
};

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

// The candidates nearest to a mistyped name (by edit distance, a swap of two
// neighbouring characters counting as one edit), all of those at the smallest
// distance, in the candidates' order. Only candidates within a third of the
// longer name's length count, so a name unlike every candidate gets none.
std::vector<std::string_view> closest_names(std::string_view typed,
                                            std::span<const std::string_view> candidates);

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'": the alternatives of a suggestion.
std::string quoted_alternatives(std::span<const std::string_view> names);

}  // namespace tarnhold
