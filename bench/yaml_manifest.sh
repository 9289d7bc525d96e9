#!/usr/bin/env bash
# Loading and writing a manifest of 20,000 resources, against Python's yaml
# module with its C loader and dumper on the same file; and 2,000 against
# 20,000 for linearity. Usage: bench/yaml_manifest.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench=$build/bench/bench_yaml_manifest
[ -x "$bench" ] || ninja -C "$build" bench_yaml_manifest >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The system's interpreter: its yaml module (python3-yaml) has the C loader.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

field() { sed -n "s/^$1 //p" "$2"; }

"$bench" 2000 "$work/small.yaml" >"$work/small.out"
"$bench" 20000 "$work/large.yaml" >"$work/large.out"

"$python" - "$work/large.yaml" >"$work/python.out" <<'PY'
import sys, time, yaml
text = open(sys.argv[1], encoding='utf-8').read()
def best(run, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    return min(times), result
read, data = best(lambda: yaml.load(text, Loader=yaml.CSafeLoader))
write, _ = best(lambda: yaml.dump(data, Dumper=yaml.CSafeDumper, sort_keys=False, width=1000000))
print(f"read {read:.6f}\nwrite {write:.6f}")
PY

ours_read=$(field read "$work/large.out")
ours_write=$(field write "$work/large.out")
py_read=$(field read "$work/python.out")
py_write=$(field write "$work/python.out")
small_read=$(field read "$work/small.out")
small_write=$(field write "$work/small.out")

awk -v or="$ours_read" -v ow="$ours_write" -v pr="$py_read" -v pw="$py_write" \
    -v sr="$small_read" -v sw="$small_write" -v bytes="$(field bytes "$work/large.out")" 'BEGIN {
  printf "manifest of 20000 resources, %d bytes\n", bytes
  printf "load:  %.1fx faster than yaml.load(CSafeLoader)  (target 3x)\n", pr / or
  printf "write: %.1fx faster than yaml.dump(CSafeDumper)  (target 3x)\n", pw / ow
  printf "linearity, 20000 vs 2000 resources (10 is linear): load %.1f, write %.1f\n", or / sr, ow / sw
}'
