// The pull diff as a whole process, for bench/diff_manifest.sh to time
// against `diff -u`: reads the file's text and the pulled text and prints
// their diff the way `pull` reads the file and prints it.
//
//   bench_diff_manifest OLD NEW
#include <fmt/format.h>

#include <string>

#include "common/io.hpp"
#include "main/pull_diff.hpp"

int main(int argc, char** argv) {
  using namespace tarnhold;
  if (argc != 3) {
    (void)print_err("usage: bench_diff_manifest OLD NEW\n");
    return 2;
  }
  auto old_text = read_text_file(argv[1]);
  auto new_text = read_text_file(argv[2]);
  if (!old_text || !new_text) {
    (void)print_err(
        fmt::format("bench_diff_manifest: {}\n", (old_text ? new_text : old_text).error().text()));
    return 2;
  }
  const std::string diff = render_pull_diff("tarnhold.yaml", *old_text, *new_text);
  if (!print_out(diff)) return 2;
  // As diff does: 1 when the texts differ.
  return diff.empty() ? 0 : 1;
}
