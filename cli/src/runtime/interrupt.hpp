#pragma once

#include <expected>
#include <memory>

#include "common/io.hpp"

namespace tarnhold {

namespace detail {
struct InterruptState;
}

enum class InterruptStatus { Pending, Sent, Closed };

// The sending end of the one-shot interrupt channel. Dropping it unsent closes
// the channel.
class InterruptSender {
 public:
  InterruptSender() = default;
  explicit InterruptSender(std::shared_ptr<detail::InterruptState> state);
  InterruptSender(InterruptSender&&) noexcept = default;
  InterruptSender& operator=(InterruptSender&&) noexcept;
  ~InterruptSender();

  // At most once; later calls do nothing. Safe from any thread.
  void send();

 private:
  void close();
  std::shared_ptr<detail::InterruptState> state_;
};

// The receiving end. A default-made receiver belongs to no channel and stays
// Pending forever (the commands that start no watcher).
class InterruptReceiver {
 public:
  InterruptReceiver() = default;
  explicit InterruptReceiver(std::shared_ptr<detail::InterruptState> state);

  InterruptStatus status() const;
  bool sent() const { return status() == InterruptStatus::Sent; }
  // A descriptor that becomes readable once the channel is sent, for the event
  // loop's poll; -1 when there is none.
  int wake_fd() const;

 private:
  std::shared_ptr<detail::InterruptState> state_;
};

struct InterruptChannel {
  InterruptSender sender;
  InterruptReceiver receiver;
};

std::expected<InterruptChannel, IoError> make_interrupt_channel();

}  // namespace tarnhold
