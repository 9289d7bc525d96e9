// One side of bench/json_read.sh, a whole process as the program's own
// reading is: reads a saved-plan-shaped JSON document with the text reader,
// straight into records, and fails when it does not read.
//
//   bench_json_read FILE

#include <fmt/format.h>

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
  std::map<std::string, std::map<std::string, Resource>> manifest;
  Plan plan;
};

// Builds the readers once, inner records first, since plan is composed from step, and saved from
// resource and plan. All four are function-local statics, so whatever an outer record keeps of an
// inner one stays valid, as does the returned reference.
const json::Record<Saved>& saved_record() {
  using namespace json;
  // Resource alone refuses keys it does not name; the other three skip them. A misspelt key in a
  // resource therefore fails the whole read, while an extra key in a step does not.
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
  // The manifest is two maps deep: {"vms":{"web":{"vcpus":2}}} is read into manifest["vms"]["web"]
  // with vcpus 2.
  static const Record<Saved> saved("struct Saved", UnknownKeys::skip,
                                   required("manifest", &Saved::manifest, map_of(map_of(resource))),
                                   required("plan", &Saved::plan, plan));
  return saved;
}

// A path that cannot be opened raises no error here: it yields empty text, and the outcome is left
// to the parse.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: {} FILE\n", argv[0]);
    return 2;
  }
  const std::string text = read_file(argv[1]);
  json::TextReader reader(text);
  auto saved = saved_record().read(reader);
  // finish() runs only after a successful read, so a good saved value inside this branch means
  // that text was left over after the document.
  if (!saved || !reader.finish()) {
    fmt::print(stderr, "bench_json_read: {}\n", saved ? "trailing text" : saved.error().text());
    return 1;
  }
  return 0;
}
