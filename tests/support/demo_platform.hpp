#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/http_message.hpp"

namespace tarnhold::testing {

// A small platform to run the program against: it plans manifests against
// the one it last applied, hands out upload tickets to its own storage,
// holds the project's lock and pretends to build, all in memory.
//
//   StandIn server;
//   DemoPlatform demo({.base_url = server.url()});
//   server.otherwise([&](const RecordedRequest& r) { return demo.handle(r); });
class DemoPlatform {
 public:
  struct Options {
    std::string base_url;  // where upload tickets send archives
    // Milliseconds since the Unix epoch; the system clock when empty.
    std::function<std::int64_t()> now_ms{};
  };

  explicit DemoPlatform(Options options);
  ~DemoPlatform();
  DemoPlatform(const DemoPlatform&) = delete;
  DemoPlatform& operator=(const DemoPlatform&) = delete;

  // Answers one request; safe to call from several threads at once.
  Reply handle(const RecordedRequest& request);

 private:
  struct Guarded;
  std::unique_ptr<Guarded> guarded_;
};

}  // namespace tarnhold::testing
