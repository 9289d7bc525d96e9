/*
 * Runs a program as a child process with its three standard streams on pipes, and gathers its
 * output, exit status and peak memory. `run_program` builds the argument and environment arrays,
 * forks, and hands the parent's pipe ends to `collect`, a single poll loop that feeds input,
 * drains both outputs, sends planned signals and watches the deadline. Only after that loop is the
 * child reaped. The remaining functions just prepare options for `run_program`.
 */
#include "support/run_binary.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/file_descriptor.hpp"

namespace tarnhold::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  FileDescriptor read;
  FileDescriptor write;
};

// Close-on-exec keeps the pipe ends out of the new program; the copies that `dup2` puts on 0, 1
// and 2 do not carry the flag.
Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// Sends the planned signals as their moments come; tells poll how long it may wait.
class SignalPlan {
 public:
  // Holds a reference to the signal list, so the caller's options must outlive the plan.
  SignalPlan(pid_t child, const std::vector<SignalAt>& signals)
      : child_(child), signals_(signals) {}

  // Call after new output arrived and after each wake; sends what is due.
  void advance(const RunResult& seen) {
    // One call can send several signals. With delays of 0 and 100 ms and no text to wait for, the
    // first goes out at once, and the same pass arms the second, due 100 ms later. The search
    // covers all output so far, so text printed before the previous signal counts too.
    while (next_ < signals_.size()) {
      const SignalAt& s = signals_[next_];
      if (!armed_) {
        if (!s.after_output.empty() && seen.out.find(s.after_output) == std::string::npos &&
            seen.err.find(s.after_output) == std::string::npos)
          return;
        armed_ = true;
        due_ = Clock::now() + s.delay;
      }
      if (Clock::now() < due_) return;
      ::kill(child_, s.signal);
      armed_ = false;
      ++next_;
    }
  }

  // Empty while the next signal still waits for its text: only new output can arm it, and that
  // wakes poll anyway.
  std::optional<Clock::time_point> next_due() const {
    if (next_ < signals_.size() && armed_) return due_;
    return std::nullopt;
  }

 private:
  pid_t child_;
  const std::vector<SignalAt>& signals_;
  std::size_t next_ = 0;
  bool armed_ = false;
  Clock::time_point due_{};
};

// Rounded up, so that 0.4 ms left becomes 1 and the loop does not spin on zero timeouts until the
// moment comes. A moment already past gives 0, since a negative timeout would make poll wait
// without end.
int poll_timeout(Clock::time_point deadline, std::optional<Clock::time_point> signal_due) {
  auto until = signal_due ? std::min(deadline, *signal_due) : deadline;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

void collect(pid_t child, Pipe& out, Pipe& err, Pipe& in, const RunOptions& options,
             RunResult& result) {
  std::string_view input = options.stdin_text;
  // With nothing to send, closing the pipe at once gives the child end of file. Otherwise the
  // write end must not block, or a child slow to read its input would stop the draining of its
  // output.
  if (input.empty())
    in.write.reset();
  else
    ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);
  SignalPlan plan(child, options.signals);
  const auto deadline = Clock::now() + options.timeout;
  char buffer[65536];
  plan.advance(result);
  while (out.read.valid() || err.read.valid()) {
    pollfd fds[3];
    int n = 0;
    for (FileDescriptor* fd : {&out.read, &err.read})
      if (fd->valid()) fds[n++] = {fd->get(), POLLIN, 0};
    if (in.write.valid()) fds[n++] = {in.write.get(), POLLOUT, 0};
    int ready = ::poll(fds, static_cast<nfds_t>(n), poll_timeout(deadline, plan.next_due()));
    if (ready < 0 && errno != EINTR) break;
    if (Clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      result.timed_out = true;
      break;
    }
    for (int i = 0; i < n && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (in.write.valid() && fds[i].fd == in.write.get()) {
        ssize_t w = ::write(fds[i].fd, input.data(), input.size());
        if (w > 0) input.remove_prefix(static_cast<std::size_t>(w));
        // Closing after the last byte is what tells the child its input is complete. A full pipe
        // or an interrupted write is simply tried again on a later pass.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) in.write.reset();
        continue;
      }
      bool is_out = fds[i].fd == out.read.get();
      ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0)
        (is_out ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
      else if (r == 0 || errno != EINTR)
        (is_out ? out.read : err.read).reset();
    }
    plan.advance(result);
  }
}

}  // namespace

RunResult run_program(const std::string& program, const RunOptions& options) {
  Pipe out = make_pipe(), err = make_pipe(), in = make_pipe();
  std::vector<std::string> argv_store{program};
  argv_store.insert(argv_store.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // Pointers are taken only once the store is complete, because a growing vector would move its
  // strings. Doing this before the fork also spares the child any allocation.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  for (const auto& [k, v] : options.env) env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The test process may ignore signals; the child starts with the defaults.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::dup2(in.read.get(), 0);
    ::dup2(out.write.get(), 1);
    ::dup2(err.write.get(), 2);
    // A folder that cannot be entered and a program that cannot be started both show up as exit
    // status 127.
    if (options.cwd && ::chdir(options.cwd->c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent must drop its copies of the child's ends: while it held a write end, reading that
  // pipe would never reach end of file.
  in.read.reset();
  out.write.reset();
  err.write.reset();
  RunResult result;
  collect(pid, out, err, in, options, result);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peak_rss_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

RunResult run_tarnhold(const RunOptions& options) {
  return run_program(TARNHOLD_BINARY, options);
}

RunResult run_tarnhold_in_shell(const std::string& script, RunOptions options) {
  // With args {"plan"} the shell gets -c, the script, the binary and plan, so $0 is the binary and
  // $1 is plan.
  options.args.insert(options.args.begin(), {"-c", script, TARNHOLD_BINARY});
  return run_program("/bin/sh", options);
}

std::map<std::string, std::string> client_environment(const std::string& endpoint,
                                                      const std::string& token) {
  return {{"TARNHOLD_ENDPOINT", endpoint}, {"TARNHOLD_TOKEN", token}};
}

RunOptions command_options(std::string command, const std::vector<std::string>& extra,
                           const std::string& endpoint, std::string cwd) {
  RunOptions options;
  options.args = {std::move(command)};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  // Uses the default token, and as this is the whole environment, the child sees no PATH or HOME.
  options.env = client_environment(endpoint);
  options.cwd = std::move(cwd);
  return options;
}

}  // namespace tarnhold::testing
