// Reads saved-plan-shaped JSON documents with the text reader, straight into
// records, and compares the time with python's json module on the same file.
//
//   bench_json_read small.json large.json
//
// Prints the speed-up over python on the large file and how the time grows
// from the small file to the large one (1.0 means linear).

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/text_reader.hpp"

namespace {

struct Resource {
  std::string description;
  std::string nixconf;
  std::uint32_t vcpus = 1;
  std::set<std::uint16_t> ports;
  std::optional<json::Value> policy;
};

struct Step {
  std::string resource;
  std::string summary;
  std::vector<std::string> effects;
  json::Value action;
};

struct Plan {
  std::vector<Step> steps;
  std::set<std::string> missing_sources;
};

struct Saved {
  // Two levels of keys: {"vms":{"a":{...}}} is read into manifest["vms"]["a"].
  std::map<std::string, std::map<std::string, Resource>> manifest;
  Plan plan;
};

// Ties the JSON keys to the members above, from the inside out: resource and step come first
// because plan and saved are built from them. The statics are made on the first call, which falls
// inside the first timed run, and they live until the program ends, so the returned reference
// stays valid.
const json::Record<Saved>& saved_record() {
  using namespace json;
  // Resources are set to refuse unknown keys, while the three records around them are set to skip
  // theirs.
  static const Record<Resource> resource(
      "struct Resource", UnknownKeys::refuse, defaulted("description", &Resource::description),
      defaulted("nixconf", &Resource::nixconf), defaulted("vcpus", &Resource::vcpus),
      defaulted("ports", &Resource::ports), optional("policy", &Resource::policy));
  static const Record<Step> step(
      "struct Step", UnknownKeys::skip, required("resource", &Step::resource),
      required("summary", &Step::summary), defaulted("effects", &Step::effects),
      required("action", &Step::action));
  static const Record<Plan> plan("struct Plan", UnknownKeys::skip,
                                 required("steps", &Plan::steps, list_of(step)),
                                 defaulted("missing_sources", &Plan::missing_sources));
  static const Record<Saved> saved("struct Saved", UnknownKeys::skip,
                                   required("manifest", &Saved::manifest, map_of(map_of(resource))),
                                   required("plan", &Saved::plan, plan));
  return saved;
}

// Binary mode keeps the bytes as they are on disk, since main takes the document sizes from the
// length of this string.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of a few runs, so that a stray pause does not decide.
double time_reader(const std::string& text) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    json::TextReader reader(text);
    auto saved = saved_record().read(reader);
    // finish is asked only after a successful read, so a failure here with a value in hand means
    // text was left over after the document.
    if (!saved || !reader.finish()) {
      fmt::print(stderr, "the document did not read: {}\n",
                 saved ? "trailing text" : saved.error().text());
      std::exit(1);
    }
    // The clock is read before the records go out of scope, so freeing them is not part of the
    // time.
    best = std::min(best, seconds_since(start));
  }
  return best;
}

double time_python(const char* path) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
      // After -c and its program text, python sees the path as sys.argv[1]. The null needs its
      // cast because a variadic call does not convert it to a pointer by itself.
      execlp("python3", "python3", "-c", "import json,sys; json.load(open(sys.argv[1]))", path,
             static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit ends the child without flushing its copy of the
      // parent's output buffers, and the parent sees 127 as a failure.
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fmt::print(stderr, "python3 failed on {}\n", path);
      std::exit(1);
    }
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fmt::print(stderr, "usage: {} SMALL.json LARGE.json\n", argv[0]);
    return 2;
  }
  std::string small = read_file(argv[1]);
  std::string large = read_file(argv[2]);
  // The texts are already in memory here, whereas python's time also covers its start-up and
  // reading the file.
  double small_time = time_reader(small);
  double large_time = time_reader(large);
  double python_time = time_python(argv[2]);
  // For example, a file 10 times as large that takes 11 times as long prints as 1.10 of linear.
  double size_ratio = static_cast<double>(large.size()) / static_cast<double>(small.size());
  fmt::print("text reader vs python json.load on {:.0f} MB: {:.1f}x faster\n",
             static_cast<double>(large.size()) / 1e6, python_time / large_time);
  fmt::print(
      "growth from {:.0f} MB to {:.0f} MB: time x{:.1f} for size x{:.1f} ({:.2f} of linear)\n",
      static_cast<double>(small.size()) / 1e6, static_cast<double>(large.size()) / 1e6,
      large_time / small_time, size_ratio, large_time / small_time / size_ratio);
  return 0;
}
