# Sourced by every bench/*.sh: the build folder and what a script builds, the
# timing of whole commands side by side, and the platform the scripts talk to.
# TARNHOLD_BUILD names the build folder (default: build, in the repository).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=${TARNHOLD_BUILD:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnhold-bench-XXXXXX")
platform_pid=
# The system's interpreter: its yaml module (python3-yaml) has the C loader.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
# Every request goes to this machine's loopback, never through a proxy.
export NO_PROXY="127.0.0.1${NO_PROXY:+,$NO_PROXY}" no_proxy="127.0.0.1${no_proxy:+,$no_proxy}"

bench_cleanup() {
  if [ -n "$platform_pid" ]; then
    kill "$platform_pid" 2>/dev/null || true
    wait "$platform_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap bench_cleanup EXIT

# Builds the targets named, configuring "$build" first when it has never been
# configured; sets bin to the build folder's absolute path.
build_targets() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Release \
      >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
  fi
  cmake --build "$build" --target "$@" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
  bin=$(cd "$build" && pwd)
}

# The seconds a command (a program or a shell function) takes, its standard
# output dropped; a command that fails ends the script.
seconds() {
  local start=$EPOCHREALTIME end
  if ! "$@" >/dev/null; then
    echo "bench: failed: $*" >&2
    return 1
  fi
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# side_by_side REPS OURS THEIRS: runs each command once untimed, then both
# REPS times, alternating which goes first, and sets ours and theirs to their
# median seconds.
side_by_side() {
  local reps=$1 a=$2 b=$3 i t times_a=() times_b=()
  "$a" >/dev/null && "$b" >/dev/null || { echo "bench: a warm-up run failed" >&2; exit 1; }
  for ((i = 0; i < reps; i++)); do
    if ((i % 2 == 0)); then
      t=$(seconds "$a") || exit 1; times_a+=("$t")
      t=$(seconds "$b") || exit 1; times_b+=("$t")
    else
      t=$(seconds "$b") || exit 1; times_b+=("$t")
      t=$(seconds "$a") || exit 1; times_a+=("$t")
    fi
  done
  ours=$(median "${times_a[@]}")
  theirs=$(median "${times_b[@]}")
}

# A over B with the given number of decimals.
quotient() { awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { printf "%.*f", d, a / b }'; }

# The largest resident set of a whole process, in KiB, as wait4 reports it;
# its standard output is dropped.
peak_rss_kib() {
  "$python" - "$@" <<'PY'
import os, subprocess, sys
child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
if status != 0:
    sys.exit(f"bench: failed: {' '.join(sys.argv[1:])}")
print(usage.ru_maxrss)
PY
}

# start_platform [METHOD PATH FILE]...: bench_platform answering those routes
# with those files (every other request with {}); sets platform_url.
start_platform() {
  mkfifo "$work/platform.in"
  "$bin/bench/bench_platform" "$@" <"$work/platform.in" >"$work/platform.out" 2>"$work/platform.log" &
  platform_pid=$!
  exec {platform_in}>"$work/platform.in"
  local tries
  for ((tries = 0; tries < 200; tries++)); do
    platform_url=$(head -n 1 "$work/platform.out")
    [ -n "$platform_url" ] && return 0
    sleep 0.05
  done
  cat "$work/platform.log" >&2
  echo "bench: the platform did not start" >&2
  exit 1
}

# Stops the platform; sets platform_requests to the number it answered.
stop_platform() {
  exec {platform_in}>&-
  wait "$platform_pid"
  platform_pid=
  platform_requests=$(sed -n 's/^requests=\([0-9]*\).*/\1/p' "$work/platform.out")
}

# make_source_tree DIR FILES: a source tree of FILES files of 20 to 180 kB
# (about 100 kB each), half of them text, half incompressible bytes, in 210
# folders, with the flake.nix a source needs; the same tree for every run.
make_source_tree() {
  "$python" - "$1" "$2" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9)))
         for _ in range(5000)]
pool = ' '.join(rng.choices(words, k=2_600_000)).encode()  # about 16 MB of text
os.makedirs(root)
open(os.path.join(root, 'flake.nix'), 'w').write('{}\n')
for i in range(count):
    folder = os.path.join(root, f'd{i % 30:02}', f's{i % 7}')
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(20_000, 180_000)
    if i % 2:
        data = rng.randbytes(size)
    else:
        at = rng.randrange(len(pool) - size)
        data = pool[at:at + size]
    with open(os.path.join(folder, f'f{i}.dat'), 'wb') as f:
        f.write(data)
PY
  # Every side reads it from the page cache.
  find "$1" -type f -exec cat {} + >/dev/null
}

# megabytes BYTES
megabytes() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
