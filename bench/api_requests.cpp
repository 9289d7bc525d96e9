// Sends 2,000 sequential requests through call_api to the stand-in platform,
// then has one curl process fetch the same 2,000 URLs from it (curl reuses its
// connection too), and reports the rate of each and their ratio. The event
// loop's pool keeps one connection across rounds; curl opens one per process.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "client/call_api.hpp"
#include "client/http_api_client.hpp"
#include "support/stand_in.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 2000;

std::string item_path(int i) {
  return fmt::format("/v1/items/{}", i);
}

void serve_items(tarnhold::testing::StandIn& platform) {
  for (int i = 0; i < kRequests; ++i)
    platform.on("GET", item_path(i),
                tarnhold::testing::Reply{200, fmt::format(R"({{"id":{},"name":"item"}})", i)});
}

double client_rate(tarnhold::testing::StandIn& platform, tarnhold::EventLoop& loop) {
  auto client = tarnhold::HttpApiClient::create(platform.url(), "bench:token", loop,
                                                [](const char*) { return std::nullopt; });
  if (!client) throw std::runtime_error("no client");
  auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    auto answer = tarnhold::call_api(*client, "GET", item_path(i));
    if (!answer) throw std::runtime_error(answer.error().text());
  }
  std::chrono::duration<double> took = Clock::now() - start;
  return kRequests / took.count();
}

double curl_rate(const tarnhold::testing::StandIn& platform) {
  char config_path[] = "/tmp/bench-api-requests-XXXXXX";
  int fd = ::mkstemp(config_path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  {
    std::ofstream config(config_path);
    for (int i = 0; i < kRequests; ++i)
      config << fmt::format("url = \"{}{}\"\noutput = /dev/null\n", platform.url(), item_path(i));
  }
  std::string command = fmt::format(
      "curl --silent --show-error --http1.1 -H 'authorization: Bearer bench:token' "
      "--config {}",
      config_path);
  auto start = Clock::now();
  int status = std::system(command.c_str());
  std::chrono::duration<double> took = Clock::now() - start;
  ::close(fd);
  std::remove(config_path);
  if (status != 0) throw std::runtime_error("curl failed");
  return kRequests / took.count();
}

}  // namespace

int main() {
  auto loop = tarnhold::EventLoop::create();
  if (!loop) return 1;
  tarnhold::testing::StandIn ours;
  tarnhold::testing::StandIn theirs;
  serve_items(ours);
  serve_items(theirs);
  // Rounds alternate and the best of each side counts, so neither gains from
  // the machine's moods (frequency, scheduling) more than the other.
  double client = 0;
  double curl = 0;
  for (int round = 0; round < 3; ++round) {
    client = std::max(client, client_rate(ours, **loop));
    curl = std::max(curl, curl_rate(theirs));
  }
  fmt::print("requests:           {} sequential GETs, each side\n", kRequests);
  fmt::print("tarnhold call_api:  {:.0f} requests/s over {} connection(s)\n", client,
             ours.connections());
  fmt::print("curl (one process): {:.0f} requests/s over {} connection(s)\n", curl,
             theirs.connections());
  fmt::print("rate ratio:         {:.2f} (target at least 0.90)\n", client / curl);
  return 0;
}
