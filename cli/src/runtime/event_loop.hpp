#pragma once

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "runtime/interrupt.hpp"

namespace tarnhold {

struct Interrupted {};

// The program's one event loop: it owns the curl multi handle, so every
// transfer of a run shares its connection pool, and waits with curl_multi_poll.
// One transfer or pause runs at a time, on the main thread.
class EventLoop {
 public:
  // The text is the cause, for "Failed building the Runtime".
  static std::expected<std::unique_ptr<EventLoop>, std::string> create();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Drives a configured easy handle to its end on the multi handle and gives
  // its result code. When `interrupt` is sent before or during the transfer,
  // the transfer is removed from the multi handle at once (abandoned) and
  // Interrupted is returned.
  std::expected<CURLcode, Interrupted> run_transfer(CURL* easy, const InterruptReceiver& interrupt);

  // Waits for `duration` on the loop; Interrupted as soon as `interrupt` is sent.
  std::expected<void, Interrupted> pause(std::chrono::steady_clock::duration duration,
                                         const InterruptReceiver& interrupt);

 private:
  explicit EventLoop(CURLM* multi);
  CURLM* multi_;
};

}  // namespace tarnhold
