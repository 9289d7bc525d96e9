#!/usr/bin/env bash
# Reading saved-plan-shaped JSON documents of 5 MB and 50 MB straight into
# records with the program's text reader, as one whole process, against a
# python3 process loading the same 50 MB file with its json module; and the
# reader on 5 MB against 50 MB for linearity. Prints the reader's time over
# python's.
source "$(dirname "$0")/common.sh"
build_targets bench_json_read

generate() {
  "$python" - "$1" "$2" <<'PY'
import json, sys
path, megabytes = sys.argv[1], int(sys.argv[2])
target = megabytes * 1_000_000
# About 1.2 kB per policy, vm and step together once written with indent=2.
count = target // 1200
policies = {f"policy-{i:06d}": {"description": "lets the service read its queue \u00e9",
            "policy": {"statements": [{"effect": "allow", "actions": ["queue:read", "queue:ack"],
                       "resources": [f"queue/q{i}", f"queue/q{i}-dead"], "weight": i * 0.25}]}}
            for i in range(count)}
vms = {f"vm-{i:06d}": {"nixconf": f"web-{i}", "vcpus": 2 + i % 4, "ports": [80, 443, 8000 + i % 100]}
       for i in range(count)}
steps = [{"resource": f"vm/vm-{i:06d}", "summary": f"create vm vm-{i:06d} with 2 vCPUs",
          "effects": ["interruption"] if i % 3 == 0 else [],
          "action": {"kind": "call", "call": {"method": "POST", "path": f"/v1/vms/vm-{i:06d}",
                     "body": {"nixconf": f"web-{i}", "ports": [80, 443], "vcpus": 2,
                              "labels": {"team": "platform", "tier": "front"}}}}}
         for i in range(count)]
saved = {"manifest": {"policies": policies, "vms": vms},
         "plan": {"steps": steps, "missing_sources": [f"{i:064x}" for i in range(100)]}}
with open(path, "w") as out:
    json.dump(saved, out, indent=2, ensure_ascii=False)
PY
}

generate "$work/small.json" 5
generate "$work/large.json" 50

reader_large() { "$bin/bench/bench_json_read" "$work/large.json"; }
reader_small() { "$bin/bench/bench_json_read" "$work/small.json"; }
python_large() { "$python" -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/large.json"; }

side_by_side 5 reader_small reader_large
small=$ours large=$theirs
side_by_side 5 reader_large python_large
size_ratio=$(quotient "$(stat -c %s "$work/large.json")" "$(stat -c %s "$work/small.json")" 3)
echo "text reader ${ours} s, python3 json.load ${theirs} s on 50 MB (medians of 5)"
echo "growth from 5 MB to 50 MB: time x$(quotient "$large" "$small" 1) for size x$(quotient "$size_ratio" 1 1) ($(quotient "$(quotient "$large" "$small" 4)" "$size_ratio") of linear)"
echo "ratio: the text reader takes $(quotient "$ours" "$theirs")x the time of python3's json.load on 50 MB"
