#!/usr/bin/env bash
# Loading a manifest file of 20,000 resources, and loading it and writing it
# back, each as one whole process of the program's own loader and writer,
# against python3 doing the same with yaml's C loader and dumper; and loading
# 2,000 against 20,000 resources for linearity. Prints the program's times
# over python's.
source "$(dirname "$0")/common.sh"
build_targets bench_workload bench_yaml_manifest

"$bin/bench/bench_workload" manifest 2000 "$work/small"
"$bin/bench/bench_workload" manifest 20000 "$work/large"
file=$work/large/tarnhold.yaml

load() { "$bin/bench/bench_yaml_manifest" load "$file"; }
load_small() { "$bin/bench/bench_yaml_manifest" load "$work/small/tarnhold.yaml"; }
rewrite() { "$bin/bench/bench_yaml_manifest" rewrite "$file" "$work/ours.yaml"; }
python_load() {
  "$python" -c 'import sys, yaml; yaml.load(open(sys.argv[1], "rb"), Loader=yaml.CSafeLoader)' "$file"
}
python_rewrite() {
  "$python" -c 'import sys, yaml
data = yaml.load(open(sys.argv[1], "rb"), Loader=yaml.CSafeLoader)
with open(sys.argv[2], "w") as out:
    yaml.dump(data, out, Dumper=yaml.CSafeDumper, sort_keys=False, width=1000000)' \
    "$file" "$work/python.yaml"
}

rewrite
cmp -s "$file" "$work/ours.yaml" || { echo "bench: the manifest did not write back as read" >&2; exit 1; }

side_by_side 5 load_small load
small=$ours large=$theirs
side_by_side 5 load python_load
load_ours=$ours load_python=$theirs
side_by_side 5 rewrite python_rewrite
echo "manifest of 20000 resources, $(megabytes "$(stat -c %s "$file")") MB"
echo "load ${load_ours} s against python3 ${load_python} s; load and write ${ours} s against ${theirs} s (medians of 5)"
echo "linearity, 20000 against 2000 resources (10 is linear): load x$(quotient "$large" "$small" 1)"
echo "ratio: load takes $(quotient "$load_ours" "$load_python")x and load and write $(quotient "$ours" "$theirs")x the time of python3 with yaml's C loader and dumper (goal <= 0.33)"
