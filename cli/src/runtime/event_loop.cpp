/*
 * Runs one transfer or pause at a time on a shared curl multi handle, in a loop that checks the
 * interrupt, does the due work and then sleeps in wait_on. create makes the handle and the
 * destructor frees it; run_transfer takes an easy handle it has added off again before it returns,
 * so none stays attached.
 */
#include "runtime/event_loop.hpp"

#include <algorithm>
#include <climits>

namespace tarnhold {
namespace {

// Waits on the multi handle and, when the channel has one, on the interrupt's
// descriptor, so a send wakes the wait at once.
void wait_on(CURLM* multi, const InterruptReceiver& interrupt, int timeout_ms) {
  curl_waitfd extra{};
  extra.fd = interrupt.wake_fd();
  extra.events = CURL_WAIT_POLLIN;
  unsigned count = extra.fd >= 0 ? 1 : 0;
  curl_multi_poll(multi, count ? &extra : nullptr, count, timeout_ms, nullptr);
}

}  // namespace

EventLoop::EventLoop(CURLM* multi) : multi_(multi) {}

EventLoop::~EventLoop() {
  curl_multi_cleanup(multi_);
}

std::expected<std::unique_ptr<EventLoop>, std::string> EventLoop::create() {
  // A static, so curl's global setup runs once per process and a failure is returned by every
  // later create too.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global)));
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return std::unexpected(std::string("the transfer pool could not be made"));
  return std::unique_ptr<EventLoop>(new EventLoop(multi));
}

std::expected<CURLcode, Interrupted> EventLoop::run_transfer(CURL* easy,
                                                             const InterruptReceiver& interrupt) {
  if (interrupt.sent()) return std::unexpected(Interrupted{});
  CURLMcode added = curl_multi_add_handle(multi_, easy);
  if (added != CURLM_OK) return CURLE_FAILED_INIT;
  for (;;) {
    if (interrupt.sent()) {
      curl_multi_remove_handle(multi_, easy);
      return std::unexpected(Interrupted{});
    }
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        // Copied first: the message may not be read once the handle is removed.
        CURLcode result = msg->data.result;
        curl_multi_remove_handle(multi_, easy);
        return result;
      }
    }
    // The cap of one second bounds the wait when the interrupt has no descriptor to wake it.
    wait_on(multi_, interrupt, 1000);
  }
}

std::expected<void, Interrupted> EventLoop::pause(std::chrono::steady_clock::duration duration,
                                                  const InterruptReceiver& interrupt) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + duration;
  for (;;) {
    // Tested before the time, so a sent interrupt wins even over a pause of zero.
    if (interrupt.sent()) return std::unexpected(Interrupted{});
    auto left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return {};
    // Rounded up: 0.4 ms left gives 1, where rounding down would give 0 and spin until the
    // deadline.
    auto ms = ceil<milliseconds>(left).count();
    wait_on(multi_, interrupt, static_cast<int>(std::min<long long>(ms, INT_MAX)));
  }
}

}  // namespace tarnhold
