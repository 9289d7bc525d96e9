// Loads and writes a large manifest, for bench/yaml_manifest.sh: writes the
// manifest file, then prints the best-of-runs seconds to read and to write it.
//
//   bench_yaml_manifest <resources> <file>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "project/manifest_yaml_read.hpp"
#include "project/manifest_yaml_write.hpp"

namespace {

using tarnhold::Manifest;

// A project of typical records spread over the sections; every fifth
// resource carries a small policy document.
Manifest project(std::size_t resources) {
  Manifest m;
  for (std::size_t i = 0; i < resources; ++i) {
    // Padding to six digits keeps the names in numeric order when sorted as text, up to a million
    // resources.
    const std::string name = fmt::format("resource-{:06}", i);
    // The weight is a multiple of a quarter, which a double of this size holds exactly: resource 5
    // gets 1.25. Inexact fractions would make the later equality check depend on how digits are
    // printed.
    json::Value document(json::Value::Object{
        {"Version", "2012-10-17"},
        {"Statement", json::Value::Array{json::Value::Object{
                          {"Effect", "Allow"},
                          {"Action", json::Value::Array{"logs:Get*", "logs:List*"}},
                          {"Resource", fmt::format("arn:logs:{}", i)},
                          {"Weight", 0.25 * static_cast<double>(i)}}}}});
    // The remainder picks the section, so 12 resources put two in each of the six.
    switch (i % 6) {
      case 0:
        m.policies[name] = {"Reads the logs of one service", document};
        break;
      case 1:
        m.roles[name] = {"", {"policy-a", "policy-b"}};
        break;
      case 2:
        m.vms[name] = {.nixconf = "web",
                       .role = "web",
                       .vcpus = 2,
                       .ports = {80, 443},
                       .state = tarnhold::VmState::Stopped};
        break;
      case 3:
        m.functions[name] = {
            .role = "fn", .handler = {"./functions/handler", "default"}, .timeout_s = 60};
        break;
      case 4:
        m.tables[name] = {.partition_key = {"id", tarnhold::KeyType::S},
                          .sort_key = tarnhold::KeyAttr{"at", tarnhold::KeyType::N}};
        break;
      default:
        m.queues[name] = {.delay_s = 5, .redrive = tarnhold::Redrive{"dead", 3}};
        // Here i leaves 5 when divided by six, so the test holds at 5, 35, 65 and so on: one queue
        // in five carries the document.
        if (i % 5 == 0) m.queues[name].policy = document;
        break;
    }
  }
  return m;
}

// Runs the callable the given number of times and keeps the shortest time, so one slow run does
// not count.
template <class Run>
double best_seconds(int runs, Run&& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fmt::print(stderr, "usage: {} <resources> <file>\n", argv[0]);
    return 2;
  }
  // An argument that does not start with a number gives 0 here, and so an empty manifest.
  const Manifest manifest = project(std::strtoull(argv[1], nullptr, 10));
  const std::string text = tarnhold::write_manifest_yaml(manifest);
  std::ofstream(argv[2], std::ios::binary) << text;

  bool round_trips = true;
  // Reads from the text in memory, not from the file. The comparison with the source manifest is
  // part of each timed run, and one mismatch keeps round_trips false for good.
  const double read = best_seconds(5, [&] {
    auto loaded = tarnhold::manifest_from_yaml(text);
    round_trips = round_trips && loaded && *loaded == manifest;
  });
  // Adding up the sizes uses each result and lets the check below compare the total with five
  // times the first text, so that factor has to match the run count.
  std::size_t written = 0;
  const double write =
      best_seconds(5, [&] { written += tarnhold::write_manifest_yaml(manifest).size(); });
  if (!round_trips || written != 5 * text.size()) {
    fmt::print(stderr, "the manifest did not read back as written\n");
    return 1;
  }
  fmt::print("bytes {}\nread {:.6f}\nwrite {:.6f}\n", text.size(), read, write);
  return 0;
}
