/*
 * Carries what the command line asked for: the alternative held by the variant selects the
 * command, and its struct holds only that command's options, beside the endpoint and token.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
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
  // When empty, the manifest goes to standard output.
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

}  // namespace tarnhold
