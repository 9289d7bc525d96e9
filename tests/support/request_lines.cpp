#include "support/request_lines.hpp"

namespace tarnhold::testing {

std::vector<std::string> request_lines(const StandIn& platform) {
  std::vector<std::string> lines;
  // The loop walks a copy, unaffected by later requests.
  for (const RecordedRequest& request : platform.requests()) {
    std::string line = request.method + " " + request.path();
    if (!request.body.empty()) line += " " + request.body;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tarnhold::testing
