#include "main/interrupt_watcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/output.hpp"

namespace tarnhold {
namespace {

constexpr std::string_view kFirstMessage =
    "tarnhold: interrupted; releasing the project (interrupt again to exit at once)\n";
constexpr std::string_view kSecondMessage =
    "tarnhold: exiting; the project stays locked until the lease runs out or `tarnhold unlock`\n";

int signal_pipe_write_end = -1;

void forward_signal(int signo) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] auto written = ::write(signal_pipe_write_end, &byte, 1);
  errno = saved;
}

// Blocks until the handlers have seen SIGINT or SIGTERM.
void wait_for_signal(int read_end) {
  unsigned char byte = 0;
  while (::read(read_end, &byte, 1) < 0 && errno == EINTR) {
  }
}

void watch_signals(InterruptSender sender, int read_end) {
  wait_for_signal(read_end);
  (void)print_err(kFirstMessage);
  sender.send();
  wait_for_signal(read_end);
  (void)print_err(kSecondMessage);
  ::_exit(130);
}

std::expected<int, IoError> install_handlers() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno));
  signal_pipe_write_end = fds[1];
  struct sigaction action{};
  action.sa_handler = forward_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
    return std::unexpected(IoError::from_errno(errno));
  return fds[0];
}

}  // namespace

InterruptReceiver start_interrupt_watcher() {
  auto channel = make_interrupt_channel();
  if (!channel) {
    (void)print_err("tarnhold: listening for SIGTERM: " + channel.error().text() + "\n");
    return InterruptReceiver();
  }
  InterruptReceiver receiver = channel->receiver;
  auto read_end = install_handlers();
  if (!read_end) {
    (void)print_err("tarnhold: listening for SIGTERM: " + read_end.error().text() + "\n");
    return receiver;  // the sender is dropped unsent: the channel reads as closed
  }
  std::thread(watch_signals, std::move(channel->sender), *read_end).detach();
  return receiver;
}

}  // namespace tarnhold
