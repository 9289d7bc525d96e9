/*
 * Implements a one-shot signal between threads: an atomic status that both ends share, and an
 * eventfd that wakes a poll. The status leaves Pending once at most, for Sent or Closed, and
 * whichever exchange comes first wins. The last end to go frees the state and closes the
 * descriptor.
 */
#include "runtime/interrupt.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace tarnhold {

namespace detail {
// Shared by both ends, so a send from the watcher thread after the command
// body is gone touches nothing freed.
struct InterruptState {
  explicit InterruptState(int fd) : wake_fd(fd) {}
  ~InterruptState() { ::close(wake_fd); }
  // A copy would close the same descriptor twice.
  InterruptState(const InterruptState&) = delete;
  InterruptState& operator=(const InterruptState&) = delete;

  std::atomic<InterruptStatus> status{InterruptStatus::Pending};
  int wake_fd;
};
}  // namespace detail

InterruptSender::InterruptSender(std::shared_ptr<detail::InterruptState> state)
    : state_(std::move(state)) {}

InterruptSender& InterruptSender::operator=(InterruptSender&& other) noexcept {
  if (this != &other) {
    // The channel held so far is closed first, so its receiver sees Closed if nothing was sent.
    // The self-check above keeps a sender from dropping its own channel.
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

InterruptSender::~InterruptSender() {
  close();
}

void InterruptSender::close() {
  if (!state_) return;
  auto expected = InterruptStatus::Pending;
  // Succeeds only from Pending, so dropping a sender after a send leaves Sent in place.
  state_->status.compare_exchange_strong(expected, InterruptStatus::Closed);
  state_.reset();
}

void InterruptSender::send() {
  if (!state_) return;
  auto expected = InterruptStatus::Pending;
  // The status is set before the write, so a woken waiter already finds Sent. Nothing here reads
  // the descriptor, so it stays readable afterwards.
  if (state_->status.compare_exchange_strong(expected, InterruptStatus::Sent)) {
    std::uint64_t one = 1;
    // The descriptor only wakes a waiting poll; a failed write leaves the flag set.
    [[maybe_unused]] auto written = ::write(state_->wake_fd, &one, sizeof one);
  }
}

InterruptReceiver::InterruptReceiver(std::shared_ptr<detail::InterruptState> state)
    : state_(std::move(state)) {}

InterruptStatus InterruptReceiver::status() const {
  return state_ ? state_->status.load() : InterruptStatus::Pending;
}

int InterruptReceiver::wake_fd() const {
  return state_ ? state_->wake_fd : -1;
}

std::expected<InterruptChannel, IoError> make_interrupt_channel() {
  // Non-blocking, so that the write in send cannot stall the sending thread.
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  auto state = std::make_shared<detail::InterruptState>(fd);
  return InterruptChannel{InterruptSender(state), InterruptReceiver(state)};
}

}  // namespace tarnhold
