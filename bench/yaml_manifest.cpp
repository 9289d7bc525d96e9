// One side of bench/yaml_manifest.sh, a whole process as the program's own
// loading is: reads and loads a manifest file as the commands do, and with
// `rewrite` also writes it back as YAML to OUT.
//
//   bench_yaml_manifest load FILE
//   bench_yaml_manifest rewrite FILE OUT
#include <fmt/format.h>

#include <fstream>
#include <string_view>

#include "project/manifest_yaml_read.hpp"
#include "project/manifest_yaml_write.hpp"

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (!((argc == 3 && what == "load") || (argc == 4 && what == "rewrite"))) {
    fmt::print(stderr, "usage: {} load FILE | rewrite FILE OUT\n", argv[0]);
    return 2;
  }
  auto manifest = tarnhold::load_manifest(argv[2]);
  if (!manifest) {
    fmt::print(stderr, "bench_yaml_manifest: {}\n", manifest.error().text());
    return 1;
  }
  if (what == "rewrite") {
    std::ofstream out(argv[3], std::ios::binary);
    out << tarnhold::write_manifest_yaml(*manifest);
    if (!out.flush()) return 1;
  }
  return 0;
}
