#include "main/interrupt_watcher.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/file_descriptor.hpp"

namespace tarnhold {
namespace {

constexpr std::string_view kFirst =
    "tarnhold: interrupted; releasing the project (interrupt again to exit at once)\n";
constexpr std::string_view kSecond =
    "tarnhold: exiting; the project stays locked until the lease runs out or `tarnhold unlock`\n";

struct Pipe {
  FileDescriptor read_end;
  FileDescriptor write_end;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) ADD_FAILURE() << "pipe";
  return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// One byte from the child, or nullopt when none comes within five seconds.
std::optional<char> read_event(int fd) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  if (::poll(&ready, 1, 5000) != 1 || ::read(fd, &byte, 1) != 1) return std::nullopt;
  return byte;
}

// Everything up to end of file, which comes when the child has exited;
// false when that takes longer than five seconds.
bool read_all(int fd, std::string& text) {
  char buffer[512];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) return false;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// The child reports 'R' once it is ready for signals and 'S' once the channel
// reads as sent, then blocks until the parent closes `control` (exit 0) or a
// second signal ends it.
[[noreturn]] void child(bool start_watcher, int events, int control, int err) {
  ::dup2(err, 2);
  if (!start_watcher) {
    (void)!::write(events, "R", 1);
    char byte;
    (void)!::read(control, &byte, 1);
    ::_exit(0);
  }
  InterruptReceiver receiver = start_interrupt_watcher();
  (void)!::write(events, "R", 1);
  pollfd wake{receiver.wake_fd(), POLLIN, 0};
  while (!receiver.sent()) ::poll(&wake, 1, 1000);
  (void)!::write(events, "S", 1);
  char byte;
  while (::read(control, &byte, 1) < 0) {
  }
  ::_exit(0);
}

struct Outcome {
  std::string events;
  int status = -1;
  int signal = 0;
  std::string err;
};

Outcome run_child(bool start_watcher, int first, std::optional<int> second) {
  Pipe events = make_pipe(), control = make_pipe(), err = make_pipe();
  pid_t pid = ::fork();
  if (pid == 0) {
    events.read_end.reset();
    control.write_end.reset();
    err.read_end.reset();
    child(start_watcher, events.write_end.get(), control.read_end.get(), err.write_end.get());
  }
  events.write_end.reset();
  control.read_end.reset();
  err.write_end.reset();
  Outcome outcome;
  auto record = [&] {
    if (auto event = read_event(events.read_end.get())) outcome.events += *event;
  };
  record();
  ::kill(pid, first);
  if (start_watcher) record();
  // With a second signal the child must end by itself; without one, closing
  // the control pipe lets it end.
  if (second)
    ::kill(pid, *second);
  else
    control.write_end.reset();
  if (!read_all(err.read_end.get(), outcome.err)) {
    ADD_FAILURE() << "the child did not end";
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

TEST(InterruptWatcher, SignalsKeepTheirDefaultEffectUntilItStarts) {
  for (int signo : {SIGINT, SIGTERM}) {
    Outcome outcome = run_child(false, signo, std::nullopt);
    EXPECT_EQ(outcome.events, "R");
    EXPECT_EQ(outcome.signal, signo);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(InterruptWatcher, FirstSignalSendsSecondEndsWithStatus130) {
  const std::pair<int, int> cases[] = {
      {SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}};
  for (auto [first, second] : cases) {
    Outcome outcome = run_child(true, first, second);
    EXPECT_EQ(outcome.events, "RS") << first << " " << second;
    EXPECT_EQ(outcome.signal, 0) << first << " " << second;
    EXPECT_EQ(outcome.status, 130) << first << " " << second;
    EXPECT_EQ(outcome.err, std::string(kFirst) + std::string(kSecond));
  }
}

TEST(InterruptWatcher, FirstSignalAloneLeavesTheProcessRunning) {
  for (int signo : {SIGINT, SIGTERM}) {
    Outcome outcome = run_child(true, signo, std::nullopt);
    EXPECT_EQ(outcome.events, "RS");
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, kFirst);
  }
}

}  // namespace
}  // namespace tarnhold
