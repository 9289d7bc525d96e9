#!/usr/bin/env bash
# `tarnhold pull` of a project whose one nixconf names a local source tree of
# about 146 MB (1,480 files, half text, half incompressible), against
# `sha256sum` of the tree's files: the least any tool does to tell that the
# tree still is what the platform holds. The platform's export names the tree
# by its digest, so pull must digest the tree to put its path back and then
# finds the file unchanged. Whole processes on both sides, the tree in the
# page cache; prints pull's time over sha256sum's.
source "$(dirname "$0")/common.sh"
build_targets tarnhold bench_platform bench_workload

project=$work/project
make_source_tree "$project/tree" 1480
"$bin/bench/bench_workload" pull-tree "$project"
tree_bytes=$(find "$project/tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
start_platform GET /v1/manifest "$project/export.json"
export TARNHOLD_ENDPOINT=$platform_url TARNHOLD_TOKEN=bench:token

pull() { (cd "$project" && "$bin/tarnhold" pull); }
digest_files() { (cd "$project/tree" && find . -type f -print0 | xargs -0 sha256sum); }

said=$(pull)
[ "$said" = "tarnhold.yaml already says what the project is." ] ||
  { echo "bench: pull did not put the source path back: $said" >&2; exit 1; }

side_by_side 5 pull digest_files
echo "tree: $(find "$project/tree" -type f | wc -l) files, $(megabytes "$tree_bytes") MB"
echo "tarnhold pull ${ours} s, sha256sum of the files ${theirs} s (medians of 5)"
echo "ratio: pull with one local source takes $(quotient "$ours" "$theirs")x the time of sha256sum (goal <= 1.5)"
