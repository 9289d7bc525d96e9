// Packs one source directory and reports how long it took and how much memory
// the process held at its peak; bench/pack_source.sh compares both with the
// tools a user would otherwise reach for.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "project/pack_source.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR\n", argv[0]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto packed = tarnhold::pack_source(argv[1]);
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!packed) {
    std::fprintf(stderr, "%s\n", packed.error().text().c_str());
    return 1;
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.3f peak_rss_bytes=%lld archive_bytes=%zu content_digest=%s\n",
              elapsed.count(), static_cast<long long>(usage.ru_maxrss) * 1024,
              packed->archive.size(), packed->content_digest.c_str());
  return 0;
}
