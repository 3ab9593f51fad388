#!/usr/bin/env bash
# Runs the cabinet benchmark once and prints our wall time over cabextract's (goal: <= 1.1).
# usage: bench/provision/cab_extract_ratio.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
json="$(mktemp)"
trap 'rm -f "$json"' EXIT
"$build/bench/provision/provision_bench" --benchmark_format=json --benchmark_out="$json" \
  --benchmark_out_format=json >/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
ours, theirs = runs["BM_CabinetIterator"], runs["BM_Cabextract"]
print(f"cabinet iterator {ours:.0f} ms, cabextract {theirs:.0f} ms, ratio {ours / theirs:.3f}")
PY
