/*
 * Checks that the program survives having standard output or standard error closed or broken, and
 * still exits with its usual status. Each case forks, rearranges descriptors 1 and 2 in the child,
 * executes the binary, and captures the stream left open. Death by SIGPIPE would show up as a
 * signal instead of a status.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Only one of status and signal is replaced when the child ends; the other keeps its default, so a
// signal of 0 means that it exited by itself.
struct Outcome {
  int status = -1;
  int signal = 0;
  std::string text;  // what arrived on the one stream left open
};

enum class Target { Closed, BrokenPipe };

// Runs the binary with standard output (fd 1) or standard error (fd 2) either
// closed or a pipe nobody reads, and the other of the two captured.
Outcome run_with(int fd, Target target, const std::vector<std::string>& args) {
  int captured[2], broken[2];
  if (::pipe(captured) != 0 || ::pipe(broken) != 0) ADD_FAILURE() << "pipe";
  ::close(broken[0]);
  // argv holds pointers into these strings, so store must be complete before they are taken and
  // must not change until the exec.
  std::vector<std::string> store{TARNHOLD_BINARY};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : store) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // With an empty environment no token can leak in from the caller, which the "'--token' is
  // required" case depends on.
  char* envp[] = {nullptr};

  pid_t pid = ::fork();
  if (pid == 0) {
    // The binary must protect itself, not inherit an ignored SIGPIPE.
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(captured[1], fd == 1 ? 2 : 1);
    if (target == Target::BrokenPipe)
      ::dup2(broken[1], fd);
    else
      ::close(fd);
    ::close(captured[0]);
    ::close(captured[1]);
    ::close(broken[1]);
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  ::close(captured[1]);
  ::close(broken[1]);
  Outcome run;
  char buffer[4096];
  // Reads to the end before waiting, since a child blocked on a full pipe would never exit. The
  // end comes only because the parent has closed its own write end.
  for (ssize_t n; (n = ::read(captured[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(captured[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

TEST(StandardDescriptors, ClosedOrBrokenOutputNeitherCrashesNorChangesTheStatus) {
  struct Case {
    int fd;
    Target target;
    std::vector<std::string> args;
    int status;
    std::string text_start;  // of the stream still open
  };
  const Case cases[] = {
      {1, Target::Closed, {"--help"}, 0, ""},
      {1, Target::BrokenPipe, {"--help"}, 0, ""},
      {1, Target::Closed, {"plan"}, 2, "tarnhold: '--token' is required"},
      {1, Target::BrokenPipe, {"--token", "t", "pln"}, 2, "tarnhold: unknown subcommand 'pln'"},
      {2, Target::Closed, {}, 2, ""},
      {2, Target::BrokenPipe, {"pln"}, 2, ""},
      {2, Target::Closed, {"help", "plan"}, 0, "Uploads the file's sources"},
      {2, Target::BrokenPipe, {"--token", "t", "plan"}, 1, ""},
  };
  for (const auto& c : cases) {
    std::string label = "fd " + std::to_string(c.fd) +
                        (c.target == Target::Closed ? " closed" : " broken") +
                        (c.args.empty() ? "" : ", " + c.args.back());
    Outcome run = run_with(c.fd, c.target, c.args);
    EXPECT_EQ(run.signal, 0) << label;
    EXPECT_EQ(run.status, c.status) << label;
    EXPECT_TRUE(run.text.starts_with(c.text_start)) << label << ": " << run.text;
    // Every string starts with the empty string, so a case that expects silence needs this
    // separate check.
    if (c.text_start.empty()) {
      EXPECT_EQ(run.text, "") << label;
    }
  }
}

}  // namespace
