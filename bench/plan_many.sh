#!/usr/bin/env bash
# `tarnhold plan` of a project of 100,000 resources (16,667 functions naming
# one local source directory), against python3 loading the same file with
# yaml's C loader and writing it as JSON (YAML 1.1 dates, such as a policy's
# Version, as text), then one curl process posting that body to the platform
# twice, as plan asks for the plan twice (once to learn which sources the
# platform lacks). Whole processes on both sides, one platform answering 200
# steps. Prints the time ratio and, last, plan's peak resident memory as a
# multiple of the manifest's size, as wait4 reports it.
source "$(dirname "$0")/common.sh"
build_targets tarnhold bench_platform bench_workload

project=$work/project
"$bin/bench/bench_workload" plan 100000 "$project"
start_platform POST /v1/plan "$project/plan.json"
export TARNHOLD_ENDPOINT=$platform_url TARNHOLD_TOKEN=bench:token

plan() { (cd "$project" && "$bin/tarnhold" plan); }
python_and_curl() {
  "$python" -c 'import json, sys, yaml
with open(sys.argv[1], "rb") as manifest, open(sys.argv[2], "w") as body:
    json.dump(yaml.load(manifest, Loader=yaml.CSafeLoader), body, default=str)' \
    "$project/tarnhold.yaml" "$work/body.json" &&
    curl --silent --show-error --fail -H 'authorization: Bearer bench:token' \
      -H 'content-type: application/json' --data-binary "@$work/body.json" \
      -o /dev/null "$platform_url/v1/plan" --next \
      -H 'authorization: Bearer bench:token' -H 'content-type: application/json' \
      --data-binary "@$work/body.json" -o /dev/null "$platform_url/v1/plan"
}

steps=$(plan | grep -c 'resource-' || true)
[ "$steps" -ge 200 ] || { echo "bench: the plan shows $steps steps, not 200" >&2; exit 1; }

side_by_side 3 plan python_and_curl
manifest_bytes=$(stat -c %s "$project/tarnhold.yaml")
peak_kib=$(cd "$project" && peak_rss_kib "$bin/tarnhold" plan)
peak_bytes=$((peak_kib * 1024))
echo "manifest: $(megabytes "$manifest_bytes") MB"
echo "tarnhold plan ${ours} s, python3 yaml + json and curl ${theirs} s (medians of 3)"
echo "time: plan takes $(quotient "$ours" "$theirs")x the time of python3 + curl (goal: no worse than before)"
echo "ratio: plan of 100k resources peaks at $(megabytes "$peak_bytes") MB resident, $(quotient "$peak_bytes" "$manifest_bytes" 1)x the manifest's size (goal <= 6)"
