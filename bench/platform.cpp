// The platform the benchmark scripts talk to: the stand-in on a free loopback
// port, answering each route given on the command line with the JSON in a
// file and every other request with {}. Prints its URL as the first line of
// standard output and serves until standard input ends, then prints how many
// requests and connections it took, so a script can check what a side sent.
//
//   bench_platform [METHOD PATH FILE]...
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/stand_in.hpp"

namespace {

using tarnhold::testing::RecordedRequest;
using tarnhold::testing::Reply;

Reply json_reply(std::string body) {
  return Reply{200, std::move(body), {{"Content-Type", "application/json"}}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc % 3 != 1) {
    fmt::print(stderr, "usage: {} [METHOD PATH FILE]...\n", argv[0]);
    return 2;
  }
  tarnhold::testing::StandIn platform;
  for (int i = 1; i < argc; i += 3) {
    std::ifstream in(argv[i + 2], std::ios::binary);
    if (!in) {
      fmt::print(stderr, "{}: cannot read {}\n", argv[0], argv[i + 2]);
      return 1;
    }
    std::ostringstream body;
    body << in.rdbuf();
    platform.on(argv[i], argv[i + 1], json_reply(std::move(body).str()));
  }
  platform.otherwise([](const RecordedRequest&) { return json_reply("{}"); });
  fmt::print("{}\n", platform.url());
  std::fflush(stdout);

  char buffer[4096];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  fmt::print("requests={} connections={}\n", platform.requests().size(), platform.connections());
  return 0;
}
