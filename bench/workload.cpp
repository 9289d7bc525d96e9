// Writes the files the benchmark scripts feed to both sides: a project's
// manifest, the platform's answers (export, plan, apply) and the texts a peer
// tool works on, all derived from one generated project so that every side
// sees the same work.
//
//   bench_workload manifest N DIR   DIR/tarnhold.yaml and its function source
//   bench_workload plan N DIR       ... and DIR/plan.json, the plan answer
//   bench_workload pull N DIR       ... and DIR/export.json, 200 VMs changed,
//                                   and DIR/pulled.yaml, the text pull arrives at
//   bench_workload pull-tree DIR    DIR/tarnhold.yaml naming DIR/tree, DIR/export.json
//   bench_workload apply N DIR      DIR/saved.json with N calls, DIR/plan.json, DIR/applies.json
//                                   and DIR/curl.config (@ENDPOINT@ to fill in)
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "json/write.hpp"
#include "manifest/manifest_json_write.hpp"
#include "project/manifest_yaml_write.hpp"
#include "project/pack_source.hpp"

namespace {

namespace fs = std::filesystem;
using tarnhold::Manifest;

constexpr std::string_view kHandlerSource = "./functions/handler";
constexpr std::size_t kChangedVms = 200;

// A project of typical records spread over six sections, so that 100,000
// resources hold 16,667 functions; every function names the same local source
// directory, and every fifth resource carries a small policy document.
Manifest project(std::size_t resources) {
  Manifest m;
  for (std::size_t i = 0; i < resources; ++i) {
    const std::string name = fmt::format("resource-{:06}", i);
    json::Value document(json::Value::Object{
        {"Version", "2012-10-17"},
        {"Statement", json::Value::Array{json::Value::Object{
                          {"Effect", "Allow"},
                          {"Action", json::Value::Array{"logs:Get*", "logs:List*"}},
                          {"Resource", fmt::format("arn:logs:{}", i)},
                          {"Weight", 0.25 * static_cast<double>(i)}}}}});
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
            .role = "fn", .handler = {std::string(kHandlerSource), "default"}, .timeout_s = 60};
        break;
      case 4:
        // Member by member: GCC's maybe-uninitialized check misreads the
        // designated initialiser of the nested key here.
        m.tables[name].partition_key = {"id", tarnhold::KeyType::S};
        m.tables[name].sort_key = tarnhold::KeyAttr{"at", tarnhold::KeyType::N};
        break;
      default:
        m.queues[name] = {.delay_s = 5, .redrive = tarnhold::Redrive{"dead", 3}};
        if (i % 5 == 0) m.queues[name].policy = document;
        break;
    }
  }
  return m;
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) {
    fmt::print(stderr, "bench_workload: cannot write {}\n", path.string());
    std::exit(1);
  }
}

std::string content_digest(const fs::path& dir) {
  auto packed = tarnhold::pack_source(dir);
  if (!packed) {
    fmt::print(stderr, "bench_workload: {}\n", packed.error().text());
    std::exit(1);
  }
  return packed->content_digest;
}

// The manifest file and the one directory all its functions name.
Manifest write_project(std::size_t resources, const fs::path& dir) {
  const fs::path handler = dir / kHandlerSource;
  fs::create_directories(handler);
  write_file(handler / "flake.nix", "{ outputs = _: { default = ./handler.js; }; }\n");
  write_file(handler / "handler.js", "export default (event) => ({ ok: true, event });\n");
  Manifest manifest = project(resources);
  write_file(dir / "tarnhold.yaml", tarnhold::write_manifest_yaml(manifest));
  return manifest;
}

// The answer to GET /v1/manifest, compact as a platform sends it.
std::string export_json(const Manifest& manifest) {
  return R"({"manifest":)" + json::to_compact_text(tarnhold::manifest_to_value(manifest)) + "}";
}

// VMs spread over the whole file, each given more vCPUs: one changed line apiece.
std::vector<std::string> changed_vms(const Manifest& manifest) {
  std::vector<std::string> names;
  const std::size_t stride = std::max<std::size_t>(1, manifest.vms.size() / kChangedVms);
  std::size_t at = 0;
  for (const auto& [name, vm] : manifest.vms) {
    if (at++ % stride == 0 && names.size() < kChangedVms) names.push_back(name);
  }
  return names;
}

void write_pull(std::size_t resources, const fs::path& dir) {
  Manifest pulled = write_project(resources, dir);
  for (const std::string& name : changed_vms(pulled)) pulled.vms[name].vcpus = 8;
  write_file(dir / "pulled.yaml", tarnhold::write_manifest_yaml(pulled));
  const std::string digest = content_digest(dir / kHandlerSource);
  for (auto& [name, function] : pulled.functions) function.handler.source = digest;
  write_file(dir / "export.json", export_json(pulled));
}

void write_pull_tree(const fs::path& dir) {
  Manifest local;
  local.nixconfs["site"] = {.description = "The whole site", .source = "./tree", .attr = "site"};
  write_file(dir / "tarnhold.yaml", tarnhold::write_manifest_yaml(local));
  Manifest exported = local;
  exported.nixconfs["site"].source = content_digest(dir / "tree");
  write_file(dir / "export.json", export_json(exported));
}

void write_call_step(json::PrettyWriter& writer, std::string_view resource, std::string_view method,
                     std::string_view path, int vcpus) {
  writer.begin_object();
  writer.key("resource");
  writer.string(resource);
  writer.key("summary");
  writer.string(fmt::format("update {}", resource));
  writer.key("action");
  writer.begin_object();
  writer.key("kind");
  writer.string("call");
  writer.key("call");
  writer.begin_object();
  writer.key("method");
  writer.string(method);
  writer.key("path");
  writer.string(path);
  writer.key("body");
  writer.begin_object();
  writer.key("vcpus");
  writer.integer(static_cast<std::uint64_t>(vcpus));
  writer.end_object();
  writer.end_object();
  writer.end_object();
  writer.end_object();
}

// The plan answer: the 200 VMs a pull would show as changed, each one update.
void write_plan(std::size_t resources, const fs::path& dir) {
  const Manifest manifest = write_project(resources, dir);
  json::PrettyWriter writer;
  writer.begin_object();
  writer.key("steps");
  writer.begin_array();
  for (const std::string& name : changed_vms(manifest))
    write_call_step(writer, "vm/" + name, "PUT", "/v1/vms/" + name, 8);
  writer.end_array();
  writer.end_object();
  write_file(dir / "plan.json", writer.text());
}

// A saved plan of `calls` PUTs, the lock's answer holding the same plan, and a
// curl config sending those calls as apply sends them.
void write_apply(int calls, const fs::path& dir) {
  fs::create_directories(dir);
  json::PrettyWriter plan;
  plan.begin_object();
  plan.key("steps");
  plan.begin_array();
  for (int i = 0; i < calls; ++i)
    write_call_step(plan, fmt::format("vm/vm-{}", i), "PUT", fmt::format("/v1/vms/vm-{}", i), i);
  plan.end_array();
  plan.end_object();
  write_file(dir / "saved.json", R"({"manifest":{},"plan":)" + plan.text() + "}");
  write_file(dir / "plan.json", plan.text());
  write_file(dir / "applies.json",
             R"({"id":"a1","fence":7,"expires_at":1700000300000,"plan":)" + plan.text() + "}");
  std::string config;
  for (int i = 0; i < calls; ++i) {
    if (i > 0) config += "next\n";
    config += fmt::format(
        "url = \"@ENDPOINT@/v1/vms/vm-{0}\"\nrequest = \"PUT\"\n"
        "data-binary = \"{{\\\"vcpus\\\":{0}}}\"\n"
        "header = \"authorization: Bearer bench:token\"\n"
        "header = \"content-type: application/json\"\n"
        "header = \"corvane-apply: a1:7\"\noutput = /dev/null\n",
        i);
  }
  write_file(dir / "curl.config", config);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (argc == 4 && what == "manifest") {
    write_project(std::strtoull(argv[2], nullptr, 10), argv[3]);
  } else if (argc == 4 && what == "plan") {
    write_plan(std::strtoull(argv[2], nullptr, 10), argv[3]);
  } else if (argc == 4 && what == "pull") {
    write_pull(std::strtoull(argv[2], nullptr, 10), argv[3]);
  } else if (argc == 3 && what == "pull-tree") {
    write_pull_tree(argv[2]);
  } else if (argc == 4 && what == "apply") {
    write_apply(std::atoi(argv[2]), argv[3]);
  } else {
    fmt::print(stderr, "usage: {} manifest|plan|pull N DIR | pull-tree DIR | apply N DIR\n",
               argv[0]);
    return 2;
  }
  return 0;
}
