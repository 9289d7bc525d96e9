/*
 * Checks the interrupt channel by itself and then together with the event loop's pause. The first
 * test follows the status through sending and dropping; the second measures how long pauses last,
 * with generous limits so that a slow machine does not fail it.
 */
#include "runtime/interrupt.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/event_loop.hpp"

namespace tarnhold {
namespace {

using namespace std::chrono_literals;

TEST(InterruptChannel, SentOnceClosedWhenDroppedUnsent) {
  auto channel = make_interrupt_channel();
  ASSERT_TRUE(channel);
  InterruptReceiver receiver = channel->receiver;
  EXPECT_EQ(receiver.status(), InterruptStatus::Pending);
  channel->sender.send();
  // A repeated send must change nothing.
  channel->sender.send();
  EXPECT_EQ(receiver.status(), InterruptStatus::Sent);
  { InterruptSender gone = std::move(channel->sender); }
  // Destroying the sender after a send must not turn Sent into Closed.
  EXPECT_EQ(receiver.status(), InterruptStatus::Sent);

  auto other = make_interrupt_channel();
  ASSERT_TRUE(other);
  InterruptReceiver closed = other->receiver;
  { InterruptSender gone = std::move(other->sender); }
  EXPECT_EQ(closed.status(), InterruptStatus::Closed);
  // A receiver without a channel reports Pending, not Closed.
  EXPECT_EQ(InterruptReceiver().status(), InterruptStatus::Pending);
}

TEST(EventLoopPause, RunsItsTimeOrEndsAtTheSend) {
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE((*loop)->pause(50ms, InterruptReceiver()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  auto channel = make_interrupt_channel();
  ASSERT_TRUE(channel);
  std::thread sender([&] {
    std::this_thread::sleep_for(50ms);
    channel->sender.send();
  });
  start = std::chrono::steady_clock::now();
  // pause gives the poll all the time left, so without the wake-up descriptor this would last the
  // full minute and break the limit of five seconds below.
  EXPECT_FALSE((*loop)->pause(60s, channel->receiver));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The thread uses the channel by reference, so it must end before the channel goes out of scope.
  sender.join();
  // Already sent: a new pause ends before it begins.
  EXPECT_FALSE((*loop)->pause(60s, channel->receiver));
}

}  // namespace
}  // namespace tarnhold
