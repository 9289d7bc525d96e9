#!/usr/bin/env bash
# Packs a generated source tree (about 3,000 files, 300 MB, text and
# incompressible bytes) and compares, in one run, with
#   tar --sort=name ... | zstd -9 -T1  followed by  sha256sum of every file.
# Reports the wall-time ratio (target at most 1.1) and the peak memory against
# the tree's size plus the compressed archive's (target at most 1.3).
# Usage: bench/pack_source.sh [BUILD_DIR]   (BUILD_DIR defaults to build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench=$build/bench/bench_pack_source
[ -x "$bench" ] || { echo "missing $bench (build the bench_pack_source target)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pack-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree

python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9)))
         for _ in range(5000)]
pool = ' '.join(rng.choices(words, k=2_600_000)).encode()  # about 16 MB of text
os.makedirs(root)
open(os.path.join(root, 'flake.nix'), 'w').write('{}\n')
for i in range(3000):
    folder = os.path.join(root, f'd{i % 30:02}', f's{i % 7}')
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(20_000, 180_000)
    if i % 2:
        data = os.urandom(size)
    else:
        at = rng.randrange(len(pool) - size)
        data = pool[at:at + size]
    with open(os.path.join(folder, f'f{i}.dat'), 'wb') as f:
        f.write(data)
PY

tree_bytes=$(find "$tree" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
files=$(find "$tree" -type f | wc -l)
cat $(find "$tree" -type f) > /dev/null  # both sides read from the page cache

now() { date +%s.%N; }
# The smaller of a best time so far ($1) and the time from $2 to $3.
best_of() { awk -v best="$1" -v from="$2" -v to="$3" 'BEGIN { t = to - from; print (t < best) ? t : best }'; }
pipeline() {
  (cd "$tree" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - . \
    | zstd -9 -T1 -q -c > /dev/null && find . -type f -print0 | xargs -0 sha256sum > /dev/null)
}

best_pipeline=999999
best_pack=999999
for _ in 1 2; do
  t0=$(now); pipeline; t1=$(now)
  best_pipeline=$(best_of "$best_pipeline" "$t0" "$t1")
  t0=$(now); report=$("$bench" "$tree"); t1=$(now)
  best_pack=$(best_of "$best_pack" "$t0" "$t1")
done

peak=$(sed -E 's/.*peak_rss_bytes=([0-9]+).*/\1/' <<<"$report")
archive=$(sed -E 's/.*archive_bytes=([0-9]+).*/\1/' <<<"$report")
awk -v files="$files" -v tree="$tree_bytes" -v archive="$archive" -v peak="$peak" \
    -v pack="$best_pack" -v pipe="$best_pipeline" 'BEGIN {
  printf "tree: %d files, %.1f MB; archive %.1f MB\n", files, tree / 1e6, archive / 1e6
  printf "pack_source %.2f s, tar|zstd -9 + sha256sum %.2f s: time ratio %.3f (target <= 1.1)\n", pack, pipe, pack / pipe
  printf "peak memory %.1f MB vs tree + archive %.1f MB: ratio %.3f (target <= 1.3)\n", peak / 1e6, (tree + archive) / 1e6, peak / (tree + archive)
}'
