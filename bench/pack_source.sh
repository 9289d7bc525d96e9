#!/usr/bin/env bash
# Packing a generated source tree (3,000 files, about 300 MB, half text, half
# incompressible) with the program's packer, as one whole process, against
#   tar --sort=name ... | zstd -9 -T1   followed by   sha256sum of every file,
# the archive and the digests a user would otherwise make. Prints the time
# ratio and the packer's peak memory over the tree's size plus the archive's.
source "$(dirname "$0")/common.sh"
build_targets bench_pack_source

tree=$work/tree
make_source_tree "$tree" 3000
tree_bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

pack() { "$bin/bench/bench_pack_source" "$tree"; }
tar_zstd_sha256sum() {
  (cd "$tree" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - . |
    zstd -9 -T1 -q -c >/dev/null && find . -type f -print0 | xargs -0 sha256sum)
}

report=$(pack)
peak=$(sed -E 's/.*peak_rss_bytes=([0-9]+).*/\1/' <<<"$report")
archive=$(sed -E 's/.*archive_bytes=([0-9]+).*/\1/' <<<"$report")
side_by_side 3 pack tar_zstd_sha256sum
echo "tree: $(find "$tree" -type f | wc -l) files, $(megabytes "$tree_bytes") MB; archive $(megabytes "$archive") MB"
echo "pack ${ours} s, tar | zstd -9 + sha256sum ${theirs} s (medians of 3); peak memory $(megabytes "$peak") MB"
echo "ratio: packing takes $(quotient "$ours" "$theirs")x the time (goal <= 1.1) and $(quotient "$peak" "$((tree_bytes + archive))")x the tree's and archive's size in memory (goal <= 1.3)"
