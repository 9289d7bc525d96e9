#pragma once

#include <CLI/CLI.hpp>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tarnhold {

inline constexpr std::string_view kDefaultEndpoint = "https://api.tarnhold.dev";
inline constexpr std::string_view kDefaultManifestFile = "tarnhold.yaml";
inline constexpr const char* kEndpointVariable = "TARNHOLD_ENDPOINT";
inline constexpr const char* kTokenVariable = "TARNHOLD_TOKEN";

// What the parser writes into while it reads the command line.
struct ParsedValues {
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

}  // namespace tarnhold
