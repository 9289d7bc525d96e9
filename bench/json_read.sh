#!/bin/sh
# Generates saved-plan-shaped documents of 5 MB and 50 MB and runs the
# text-reader benchmark on them against python's json module.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-"$here/../build"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generate() {
  python3 - "$1" "$2" <<'PY'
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
"$build/bench/bench_json_read" "$work/small.json" "$work/large.json"
