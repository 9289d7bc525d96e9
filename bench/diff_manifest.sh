#!/usr/bin/env bash
# The pull diff against `diff -u`, whole process against whole process on the
# same two files, output thrown away on both sides:
#   - a manifest of 700,001 lines and its pulled text with 200 scattered
#     changes, removals and insertions;
#   - the every-line-differs case: a file written with CRLF line ends against
#     the same manifest pulled with LF ends, at 71,001 and at 700,001 lines.
# Our side is bench_diff_manifest, which reads the two files and prints the
# diff as `pull` does. Each output is checked with GNU patch first. Each
# pair is run alternately, medians of 7; the ratios come last.
#
#   TARNHOLD_BUILD=build bench/diff_manifest.sh
source "$(dirname "$0")/common.sh"
build_targets bench_diff_manifest

"$python" - "$work" <<'PY'
import random, sys
work = sys.argv[1]

def manifest(vms):
    lines = ["vms:\n"]
    for i in range(vms):
        lines += [f"  vm-{i:06d}:\n", "    nixconf: web\n", "    role: web\n",
                  f"    vcpus: {1 << (i % 4)}\n", "    state: running\n"]
    return lines

def write(name, lines, end="\n"):
    with open(f"{work}/{name}", "w", newline="") as out:
        out.write("".join(line[:-1] + end for line in lines))

# Changes, removals and insertions at scattered lines.
def changed(lines, count):
    lines = list(lines)
    rng = random.Random(42)
    for change in range(count):
        at = rng.randrange(1, len(lines))
        if change % 3 == 0:
            lines[at] = f"    vcpus: {64 + change}\n"
        elif change % 3 == 1:
            del lines[at]
        else:
            lines.insert(at, "    role: admin\n")
    return lines

large = manifest(140_000)
write("large.yaml", large)
write("large_pulled.yaml", changed(large, 200))
write("large_crlf.yaml", large, "\r\n")
small = manifest(14_200)
write("small_crlf.yaml", small, "\r\n")
write("small.yaml", small)
PY

ours=$bin/bench/bench_diff_manifest
for pair in "large.yaml large_pulled.yaml" "small_crlf.yaml small.yaml" "large_crlf.yaml large.yaml"; do
  read -r old new <<<"$pair"
  status=0
  "$ours" "$work/$old" "$work/$new" >"$work/diff" || status=$?
  [ "$status" -eq 1 ] || { echo "bench_diff_manifest failed on $old ($status)" >&2; exit 1; }
  patch --quiet --binary -o "$work/patched" "$work/$old" "$work/diff" >/dev/null
  cmp -s "$work/patched" "$work/$new" || { echo "the diff of $old does not give $new" >&2; exit 1; }
done

"$python" - "$work" "$ours" <<'PY'
import statistics, subprocess, sys, time
work, ours = sys.argv[1], sys.argv[2]
repeats = 7

def medians(commands):
    times = [[] for _ in commands]
    for round in range(repeats):
        order = range(len(commands)) if round % 2 == 0 else reversed(range(len(commands)))
        for i in order:
            start = time.perf_counter()
            status = subprocess.call(commands[i], stdout=subprocess.DEVNULL)
            times[i].append(time.perf_counter() - start)
            if status != 1:
                sys.exit(f"{commands[i][0]} exited with {status}")
    return [statistics.median(t) for t in times]

cases = [
    ("700,001 lines, 200 changes", "large.yaml", "large_pulled.yaml", "at most 1.5"),
    ("71,001 lines, CRLF copy", "small_crlf.yaml", "small.yaml", "at most 1 s in all"),
    ("700,001 lines, CRLF copy", "large_crlf.yaml", "large.yaml", "none"),
]
ratios = []
for what, old, new, goal in cases:
    files = [f"{work}/{old}", f"{work}/{new}"]
    mine, theirs = medians([[ours, *files], ["diff", "-u", *files]])
    print(f"{what}: bench_diff_manifest {mine * 1000:.1f} ms, diff -u {theirs * 1000:.1f} ms")
    ratios.append(f"ratio {mine / theirs:.2f} against diff -u, {what} (goal: {goal})")
print("\n".join(ratios))
PY
