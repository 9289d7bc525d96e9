#!/usr/bin/env bash
# `tarnhold pull` of a project of 100,000 resources whose 16,667 functions
# all name one local source directory, where the platform's export differs
# from the local file in 200 VMs, against what a user would otherwise run:
# `curl` fetching the same export, then `diff -u` of the local file and the
# text pull arrives at. Whole processes on both sides, one platform; prints
# pull's time over curl and diff's together.
source "$(dirname "$0")/common.sh"
build_targets tarnhold bench_platform bench_workload

project=$work/project
"$bin/bench/bench_workload" pull 100000 "$project"
start_platform GET /v1/manifest "$project/export.json"
export TARNHOLD_ENDPOINT=$platform_url TARNHOLD_TOKEN=bench:token

pull() { (cd "$project" && "$bin/tarnhold" pull); }
fetch_and_diff() {
  curl --silent --show-error --fail -H 'authorization: Bearer bench:token' \
    -o "$work/export.json" "$platform_url/v1/manifest" &&
    { diff -u "$project/tarnhold.yaml" "$project/pulled.yaml" || [ $? -eq 1 ]; }
}

# Both show the same 200 changed lines, and pull no source digest.
pull >"$work/pull.out"
fetch_and_diff >"$work/diff.out"
for out in pull diff; do
  changed=$(grep -c '^[-+] ' "$work/$out.out" || true)
  [ "$changed" -eq 400 ] || { echo "bench: $out shows $changed changed lines, not 400" >&2; exit 1; }
done

side_by_side 5 pull fetch_and_diff
echo "manifest: $(megabytes "$(stat -c %s "$project/tarnhold.yaml")") MB, export $(megabytes "$(stat -c %s "$project/export.json")") MB"
echo "tarnhold pull ${ours} s, curl + diff -u ${theirs} s (medians of 5)"
echo "ratio: pull of 100k resources takes $(quotient "$ours" "$theirs")x the time of curl + diff -u"
