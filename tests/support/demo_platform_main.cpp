// The demo platform as a program: serves on a free loopback port, prints its
// URL as the first line of standard output, logs each request on standard
// error, and stops on SIGINT, SIGTERM or the end of standard input.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <memory>
#include <stdexcept>

#include "common/file_descriptor.hpp"
#include "common/io.hpp"
#include "support/demo_platform.hpp"
#include "support/stand_in.hpp"

namespace {

using tarnhold::FileDescriptor;
using tarnhold::testing::DemoPlatform;
using tarnhold::testing::RecordedRequest;
using tarnhold::testing::StandIn;

// Blocked in every thread, so that only the descriptor sees them. A signal
// ignored already (scripts/demo shields the platform from Ctrl-C) stays
// ignored: blocking it would queue it for the descriptor all the same.
FileDescriptor stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
      sigaddset(&set, number);
  }
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return FileDescriptor();
  return FileDescriptor(::signalfd(-1, &set, SFD_CLOEXEC));
}

// Whatever arrives on standard input is read and dropped; its end stops us,
// so a script that starts the platform on a pipe cannot leave it behind.
void wait_for_stop(int signals) {
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents != 0) return;
    if (fds[1].revents & (POLLERR | POLLNVAL)) return;
    if (fds[1].revents != 0 && ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
  }
}

int serve(int signals) {
  StandIn server;
  auto demo = std::make_shared<DemoPlatform>(DemoPlatform::Options{.base_url = server.url()});
  // The handler owns the platform, so it outlives every connection thread.
  server.otherwise([demo](const RecordedRequest& request) {
    auto reply = demo->handle(request);
    (void)tarnhold::print_err(
        fmt::format("{} {} {}\n", request.method, request.target, reply.status));
    return reply;
  });
  if (!tarnhold::print_out(server.url() + "\n")) return 1;
  wait_for_stop(signals);
  return 0;
}

}  // namespace

int main() {
  FileDescriptor signals = stop_signals();
  if (!signals.valid()) {
    (void)tarnhold::print_err("tarnhold-demo-platform: cannot watch for SIGINT and SIGTERM\n");
    return 1;
  }
  try {
    return serve(signals.get());
  } catch (const std::exception& error) {
    (void)tarnhold::print_err(fmt::format("tarnhold-demo-platform: {}\n", error.what()));
    return 1;
  }
}
