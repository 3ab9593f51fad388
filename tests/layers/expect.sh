#!/usr/bin/env bash
# Runs scripts/check-layers.sh on a fixture tree: "pass" expects it to accept the tree, anything
# else is text its refusal must print.
set -uo pipefail
script=$1 root=$2 expected=$3
output=$(bash "$script" "$root" 2>&1)
status=$?
echo "$output"
if [ "$expected" = pass ]; then
  [ $status -eq 0 ]
else
  [ $status -ne 0 ] && grep -qF -- "$expected" <<<"$output"
fi
