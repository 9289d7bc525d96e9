// Times the pull diff of two 50,000-line manifests that differ in 200
// scattered places against GNU `diff -u` on the same texts, and reports the
// ratio of the best times.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "main/pull_diff.hpp"

extern char** environ;

namespace {

constexpr int kVms = 10000;  // five lines each
constexpr int kChanges = 200;
constexpr int kRepeats = 7;

using Clock = std::chrono::steady_clock;

std::vector<std::string> manifest_lines() {
  // One header line and five lines for each of the 10,000 VMs make 50,001; taking off the last
  // VM's state line at the end gives the round number.
  std::vector<std::string> lines{"vms:\n"};
  for (int i = 0; i < kVms; ++i) {
    lines.push_back(fmt::format("  vm-{:05}:\n", i));
    lines.push_back("    nixconf: web\n");
    lines.push_back("    role: web\n");
    lines.push_back(fmt::format("    vcpus: {}\n", 1 << (i % 4)));
    lines.push_back("    state: running\n");
  }
  lines.pop_back();  // 50,000 lines in all
  return lines;
}

// Changes, removals and insertions at scattered lines.
std::vector<std::string> with_changes(std::vector<std::string> lines) {
  // The fixed seed makes each run of the same build edit the same places, so times from separate
  // runs can be compared.
  std::mt19937 random(42);
  for (int change = 0; change < kChanges; ++change) {
    // The range starts at 1 to leave the vms: header alone, and is worked out anew for each change
    // because removals and insertions alter the line count. The 200 changes come to 67
    // replacements, 67 removals and 66 insertions, so 50,000 lines end as 49,999.
    const std::size_t at = std::uniform_int_distribution<std::size_t>(1, lines.size() - 1)(random);
    switch (change % 3) {
      case 0:
        // These values run from 64 to 262 while the generated ones are 1, 2, 4 or 8, so a
        // replacement always differs from the line it overwrites.
        lines[at] = fmt::format("    vcpus: {}\n", 64 + change);
        break;
      case 1:
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "    role: admin\n");
    }
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

std::size_t count_hunks(const std::string& diff) {
  // A hunk header at the very start has no newline before it, so the search below would miss it.
  std::size_t count = diff.starts_with("@@ ") ? 1 : 0;
  for (std::size_t at = diff.find("\n@@ "); at != std::string::npos;
       at = diff.find("\n@@ ", at + 1)) {
    ++count;
  }
  return count;
}

double best_of(auto&& run) {
  double best = 1e300;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// One run of `diff -u old new` with its output thrown away.
void run_gnu_diff(const std::string& old_path, const std::string& new_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The argument array takes pointers to writable characters, so the arguments live in local
  // strings that outlast the spawn call.
  std::string program = "diff", flag = "-u", a = old_path, b = new_path;
  char* argv[] = {program.data(), flag.data(), a.data(), b.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "diff", &actions, nullptr, argv, environ) != 0) {
    std::perror("diff");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Waiting here puts the whole life of the process, start-up and file reading included, into the
  // time that best_of measures.
  waitpid(child, &status, 0);
  // diff exits 1 when the files differ, as they do here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
    std::fprintf(stderr, "diff failed\n");
    std::exit(1);
  }
}

}  // namespace

int main() {
  const std::vector<std::string> old_lines = manifest_lines();
  const std::string old_text = join(old_lines);
  const std::string new_text = join(with_changes(old_lines));

  // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and dir can
  // be made from it only afterwards.
  char pattern[] = "/tmp/bench_diff_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // before diff opens them.
  std::ofstream(dir / "old.yaml", std::ios::binary) << old_text;
  std::ofstream(dir / "new.yaml", std::ios::binary) << new_text;

  std::size_t hunks = 0;
  const double ours = best_of([&] {
    const std::string diff = tarnhold::render_pull_diff("tarnhold.yaml", old_text, new_text);
    hunks = count_hunks(diff);
  });
  const double theirs = best_of([&] { run_gnu_diff(dir / "old.yaml", dir / "new.yaml"); });
  std::filesystem::remove_all(dir);

  fmt::print("pull diff of {} lines, {} changes, {} hunks\n", old_lines.size(), kChanges, hunks);
  fmt::print("render_pull_diff {:.2f} ms, diff -u {:.2f} ms (best of {})\n", ours, theirs,
             kRepeats);
  fmt::print("ratio {:.2f} (target at most 2)\n", ours / theirs);
  return 0;
}
