#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnhold::testing {

struct RunResult {
  int status = -1;       // exit status, or -1 when ended by a signal
  int signal = 0;        // the signal that ended it, else 0
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> args;                   // without the program name
  std::map<std::string, std::string> env;          // the whole environment
  std::optional<std::string> cwd;
  std::string stdin_text;
};

// Runs build/tarnhold with exactly `options.env` as its environment.
RunResult run_tarnhold(const RunOptions& options);

}  // namespace tarnhold::testing
