#!/usr/bin/env bash
# `tarnhold apply --plan` of a saved plan of 2,000 PUT calls with JSON bodies,
# against one curl process sending the same 2,000 calls (method, path, body,
# headers) to the same platform. Whole processes on both sides; the apply
# also sends its lock and finish. Prints apply's time over curl's.
source "$(dirname "$0")/common.sh"
build_targets tarnhold bench_platform bench_workload

count=2000
project=$work/project
"$bin/bench/bench_workload" apply "$count" "$project"
start_platform POST /v1/plan "$project/plan.json" POST /v1/applies "$project/applies.json"
sed -i "s|@ENDPOINT@|$platform_url|" "$project/curl.config"
export TARNHOLD_ENDPOINT=$platform_url TARNHOLD_TOKEN=bench:token

apply() { (cd "$project" && "$bin/tarnhold" apply --plan saved.json 2>/dev/null); }
curl_all() { curl --silent --show-error --fail --http1.1 --config "$project/curl.config"; }

said=$(apply)
[[ $said == *"Applied." ]] || { echo "bench: the apply did not end: $said" >&2; exit 1; }

side_by_side 5 apply curl_all
echo "tarnhold apply ${ours} s, curl ${theirs} s for $count calls (medians of 5)"
echo "ratio: apply takes $(quotient "$ours" "$theirs")x the time of curl (goal <= 1.25, a rate of at least 0.80 of curl's)"
