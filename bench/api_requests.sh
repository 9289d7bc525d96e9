#!/usr/bin/env bash
# 2,000 sequential GETs through the program's API client (call_api), as one
# whole process, against one curl process fetching the same 2,000 URLs from
# the same platform (curl keeps its connection too). Prints the client's time
# over curl's.
source "$(dirname "$0")/common.sh"
build_targets bench_platform bench_api_requests

count=2000
start_platform
for ((i = 0; i < count; i++)); do
  printf 'url = "%s/v1/items/%d"\noutput = /dev/null\n' "$platform_url" "$i"
done >"$work/curl.config"

client() { "$bin/bench/bench_api_requests" "$platform_url" "$count"; }
curl_all() {
  curl --silent --show-error --fail --http1.1 -H 'authorization: Bearer bench:token' \
    --config "$work/curl.config"
}

side_by_side 5 client curl_all
stop_platform
[ "$platform_requests" -eq $((12 * count)) ] ||
  { echo "bench: the platform answered $platform_requests requests, not $((12 * count))" >&2; exit 1; }
echo "call_api ${ours} s, curl ${theirs} s for $count GETs (medians of 5)"
echo "ratio: the API client takes $(quotient "$ours" "$theirs")x the time of curl (goal <= 1.11, a rate of at least 0.90 of curl's)"
