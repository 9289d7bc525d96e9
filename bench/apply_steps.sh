#!/usr/bin/env bash
# Builds the program and the apply benchmark, then runs it: an apply of a
# saved plan of 2,000 call steps against the stand-in platform, compared in
# the same run with one curl process sending the same 2,000 calls.
# BUILD_DIR selects the build directory (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" tarnhold bench_apply_steps >/dev/null
exec "$build/bench/bench_apply_steps"
