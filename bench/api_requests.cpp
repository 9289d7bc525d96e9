// One side of bench/api_requests.sh: a whole process that sends COUNT
// sequential GETs of /v1/items/{i} through call_api to the platform at URL,
// as the program's own requests go, and fails on the first that fails.
//
//   bench_api_requests URL COUNT
#include <fmt/format.h>

#include <cstdlib>

#include "client/api_client.hpp"
#include "client/http_api_client.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    fmt::print(stderr, "usage: {} URL COUNT\n", argv[0]);
    return 2;
  }
  auto loop = tarnhold::EventLoop::create();
  if (!loop) return 1;
  auto client = tarnhold::HttpApiClient::create(argv[1], "bench:token", **loop,
                                                [](const char*) { return std::nullopt; });
  if (!client) {
    fmt::print(stderr, "bench_api_requests: no client for {}\n", argv[1]);
    return 1;
  }
  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    auto answer = tarnhold::call_api(*client, "GET", fmt::format("/v1/items/{}", i));
    if (!answer) {
      fmt::print(stderr, "bench_api_requests: {}\n", answer.error().text());
      return 1;
    }
  }
  return 0;
}
