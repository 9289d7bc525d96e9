#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnhold::testing {

struct RunResult {
  int status = -1;         // exit status, or -1 when ended by a signal
  int signal = 0;          // the signal that ended it, else 0
  bool timed_out = false;  // killed because it outlived RunOptions::timeout
  long peak_rss_kib = 0;   // the child's largest resident set, as wait4 reports it
  std::string out;
  std::string err;
};

// A signal sent to the child once `after_output` has appeared on its standard
// output or standard error (at once when empty), and `delay` after that.
// Several are sent in the order given, each waiting from the one before.
struct SignalAt {
  int signal = 0;
  std::string after_output;
  std::chrono::milliseconds delay{0};
};

struct RunOptions {
  std::vector<std::string> args;           // without the program name
  std::map<std::string, std::string> env;  // the whole environment
  std::optional<std::string> cwd;
  std::string stdin_text;
  std::vector<SignalAt> signals;
  std::chrono::milliseconds timeout{60'000};  // then the child is killed
};

// Runs `program` with exactly `options.env` as its environment and gives back
// what it printed and how it ended.
RunResult run_program(const std::string& program, const RunOptions& options);

// run_program on build/tarnhold.
RunResult run_tarnhold(const RunOptions& options);

// build/tarnhold started by `/bin/sh -c script` with the program as $0 and
// `options.args` as "$@", so that the script can set limits or redirect
// descriptors around `exec "$0" "$@"`, or run something after it.
RunResult run_tarnhold_in_shell(const std::string& script, RunOptions options);

// The environment that points the program at a platform: TARNHOLD_ENDPOINT
// and TARNHOLD_TOKEN, nothing else.
std::map<std::string, std::string> client_environment(const std::string& endpoint,
                                                      const std::string& token = "key:secret");

// `tarnhold {command} {extra...}` in `cwd`, pointed at the platform at `endpoint`.
RunOptions command_options(std::string command, const std::vector<std::string>& extra,
                           const std::string& endpoint, std::string cwd);

}  // namespace tarnhold::testing
