#include "main/interrupt_watcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_descriptor.hpp"
#include "common/io.hpp"
#include "main/file_writer.hpp"

namespace tarnhold {
namespace {

constexpr std::string_view kFirstMessage =
    "tarnhold: interrupted; releasing the project (interrupt again to exit at once)\n";
constexpr std::string_view kSecondMessage =
    "tarnhold: exiting; the project stays locked until the lease runs out or `tarnhold unlock`\n";

// Read by the handlers on whatever thread the signal lands; a lock-free
// atomic is safe to read there.
std::atomic<int> signal_pipe_write_end{-1};

void forward_signal(int signo) {
  int saved = errno;
  int fd = signal_pipe_write_end.load(std::memory_order_relaxed);
  unsigned char byte = static_cast<unsigned char>(signo);
  // Non-blocking: a burst of signals that fills the pipe must not wedge the
  // handler; two bytes are all the watcher ever reads.
  [[maybe_unused]] auto written = ::write(fd, &byte, 1);
  errno = saved;
}

void wait_for_signal(int read_end) {
  unsigned char byte = 0;
  while (::read(read_end, &byte, 1) < 0 && errno == EINTR) {
  }
}

void watch_signals(InterruptSender sender, FileDescriptor read_end) {
  wait_for_signal(read_end.get());
  (void)print_err(kFirstMessage);
  sender.send();
  wait_for_signal(read_end.get());
  (void)print_err(kSecondMessage);
  // _exit runs no clean-up: a file being replaced would keep its temporary.
  remove_armed_temporary_file();
  ::_exit(130);
}

void report(std::string_view what, std::string_view cause) {
  std::string text = "tarnhold: ";
  text.append(what).append(": ").append(cause).append("\n");
  (void)print_err(text);
}

// The handlers the watcher replaced, put back when it cannot start, so that
// both signals keep the effect they had instead of feeding a pipe nobody reads.
struct PreviousHandlers {
  std::vector<std::pair<int, struct sigaction>> replaced;

  bool replace(int signo) {
    struct sigaction action {};
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    if (::sigaction(signo, &action, &previous) != 0) return false;
    replaced.emplace_back(signo, previous);
    return true;
  }

  void restore() {
    for (const auto& [signo, previous] : replaced) ::sigaction(signo, &previous, nullptr);
    if (int fd = signal_pipe_write_end.exchange(-1); fd >= 0) ::close(fd);
  }
};

struct SignalPipe {
  FileDescriptor read_end;
  FileDescriptor write_end;
};

std::expected<SignalPipe, IoError> make_signal_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno));
  SignalPipe pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
  int flags = ::fcntl(pipe.write_end.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pipe.write_end.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    return std::unexpected(IoError::from_errno(errno));
  return pipe;
}

}  // namespace

InterruptReceiver start_interrupt_watcher() {
  auto channel = make_interrupt_channel();
  if (!channel) {
    report("listening for SIGTERM", channel.error().text());
    return InterruptReceiver();
  }
  InterruptReceiver receiver = channel->receiver;
  auto pipe = make_signal_pipe();
  if (!pipe) {
    report("listening for SIGTERM", pipe.error().text());
    return receiver;  // the sender is dropped unsent: the channel reads as closed
  }
  // The write end stays open for the rest of the process: a handler may run
  // at any time from now on.
  signal_pipe_write_end.store(pipe->write_end.release());
  PreviousHandlers handlers;
  for (auto [signo, what] :
       {std::pair{SIGTERM, "listening for SIGTERM"}, std::pair{SIGINT, "listening for SIGINT"}}) {
    if (!handlers.replace(signo)) {
      int error = errno;
      handlers.restore();
      report(what, IoError::from_errno(error).text());
      return receiver;
    }
  }
  try {
    std::thread(watch_signals, std::move(channel->sender), std::move(pipe->read_end)).detach();
  } catch (const std::exception& error) {
    handlers.restore();
    report("starting the interrupt watcher", error.what());
  }
  return receiver;
}

}  // namespace tarnhold
