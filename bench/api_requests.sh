#!/usr/bin/env bash
# Builds and runs the API request benchmark against one curl process.
# BUILD_DIR selects the build directory (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" bench_api_requests >/dev/null
exec "$build/bench/bench_api_requests"
