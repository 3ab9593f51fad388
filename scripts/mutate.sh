#!/usr/bin/env bash
# Applies one-line mutations, one at a time, to a scratch clone of the current commit, rebuilds
# only the targets each names, runs its ctest selection and says whether the tests noticed:
# "caught" or "SURVIVED". Exits non-zero when a mutation survived or an entry could not be run.
# A developer tool; the CI run does not use it.
#
#   scripts/mutate.sh [--list FILE] [--only REGEX] [--scratch DIR] [--keep] [-j N] [--timeout S]
#
#   --list     the mutation list (default scripts/mutations.txt; its format is described there)
#   --only     run only the entries whose label matches this extended regular expression
#   --scratch  clone and build in DIR and keep it, so that a second run rebuilds little
#   --keep     keep the temporary scratch folder
#   -j         build and test jobs (default 8)
#   --timeout  per-test timeout in seconds (default 120)
set -euo pipefail

repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
list="$repo/scripts/mutations.txt"
only=""
scratch=""
keep=0
jobs=8
timeout=120
while [ $# -gt 0 ]; do
  case "$1" in
    --list) list=$(realpath "$2"); shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --scratch) scratch="$2"; keep=1; shift 2 ;;
    --keep) keep=1; shift ;;
    -j) jobs="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "mutate: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -f "$list" ] || { echo "mutate: no list at $list" >&2; exit 2; }

# --- The list: blocks of "key: value" lines.
labels=(); files=(); froms=(); tos=(); targets=(); selections=()
add_entry() {
  [ -n "${e_label}${e_file}${e_from}${e_target}${e_tests}" ] || return 0
  local key
  for key in label file from target tests; do
    local var="e_$key"
    if [ -z "${!var}" ]; then
      echo "mutate: entry ending at line $lineno of $list has no '$key'" >&2
      exit 2
    fi
  done
  if [ -z "$only" ] || [[ "$e_label" =~ $only ]]; then
    labels+=("$e_label"); files+=("$e_file"); froms+=("$e_from"); tos+=("$e_to")
    targets+=("$e_target"); selections+=("$e_tests")
  fi
}
reset_entry() { e_label=""; e_file=""; e_from=""; e_to=""; e_target=""; e_tests=""; }
reset_entry
lineno=0
while IFS= read -r line || [ -n "$line" ]; do
  lineno=$((lineno + 1))
  case "$line" in
    '#'*) continue ;;
    '') add_entry; reset_entry; continue ;;
  esac
  key=${line%%:*}
  if [ "$line" = "$key:" ]; then
    value=""
  elif [ "${line#"$key": }" != "$line" ]; then
    value=${line#"$key": }
  else
    echo "mutate: line $lineno of $list is not 'key: value': $line" >&2
    exit 2
  fi
  case "$key" in
    label|file|from|to|target|tests) printf -v "e_$key" '%s' "$value" ;;
    *) echo "mutate: line $lineno of $list has an unknown key '$key'" >&2; exit 2 ;;
  esac
done < "$list"
add_entry
count=${#labels[@]}
[ "$count" -gt 0 ] || { echo "mutate: no entries selected" >&2; exit 2; }

# --- The scratch clone of the current commit, with its own build folder.
commit=$(git -C "$repo" rev-parse HEAD)
if ! git -C "$repo" diff --quiet HEAD; then
  echo "mutate: note: uncommitted changes are not in the scratch clone" >&2
fi
if [ -z "$scratch" ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/nuvo-mutate.XXXXXX")
fi
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
src="$scratch/src"
logs="$scratch/logs"
# A run that did not come out clean keeps its logs, even when the clone and build go.
cleanup() {
  local rc=$?
  if [ "$keep" -ne 0 ]; then
    echo "mutate: scratch kept in $scratch"
  elif [ "$rc" -ne 0 ] && [ -d "$logs" ]; then
    rm -rf "$src"
    echo "mutate: logs kept in $logs"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT
[ -d "$src/.git" ] || git clone -q --no-checkout "$repo" "$src"
git -C "$src" fetch -q "$repo" HEAD
git -C "$src" checkout -q --force --detach "$commit"
git -C "$src" clean -q -fdx -e build/
mkdir -p "$logs"
echo "mutate: commit $(git -C "$src" log --oneline -1), scratch $scratch"

# Replaces the one occurrence of a fragment; exit status 3 and the count when it is not one.
apply_mutation() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
path, old, new = sys.argv[1:4]
with open(path, encoding="utf-8", newline="") as f:
    text = f.read()
found = text.count(old)
if found != 1:
    print(found)
    sys.exit(3)
with open(path, "w", encoding="utf-8", newline="") as f:
    f.write(text.replace(old, new, 1))
EOF
}

# --- Every fragment must be found exactly once before anything is built.
refused=0
runnable=()
for ((i = 0; i < count; i++)); do
  path="$src/${files[i]}"
  if [ ! -f "$path" ]; then
    echo "REFUSED   ${labels[i]}: no file ${files[i]}"
    refused=$((refused + 1))
    continue
  fi
  if found=$(apply_mutation "$path" "${froms[i]}" "${tos[i]}"); then
    git -C "$src" checkout -q -- "${files[i]}"
    runnable+=("$i")
  else
    echo "REFUSED   ${labels[i]}: fragment found ${found:-?} times in ${files[i]} (needs exactly 1):"
    printf '            [%s]\n' "${froms[i]}"
    refused=$((refused + 1))
  fi
done

# --- A baseline: everything built (the client folder fixture installs it all) and every
# selection green, or no outcome below would mean anything.
build() { (cd "$src" && cmake --build --preset release -j "$jobs" "$@"); }
run_tests() { (cd "$src" && ctest --preset release -j "$jobs" --timeout "$timeout" -R "$1"); }
echo "mutate: configuring and building the baseline (log: $logs/baseline.log)"
if ! (cd "$src" && cmake --preset release -DNUVO_TEST_DIRS="" && build) > "$logs/baseline.log" 2>&1; then
  echo "mutate: the unmutated commit does not build; see $logs/baseline.log" >&2
  exit 2
fi
union=""
for i in "${runnable[@]}"; do union="${union:+$union|}(${selections[i]})"; done
if [ -n "$union" ] && ! run_tests "$union" >> "$logs/baseline.log" 2>&1; then
  echo "mutate: the selections fail without any mutation; see $logs/baseline.log" >&2
  exit 2
fi

caught=0; survived=0; broken=0
for i in "${runnable[@]}"; do
  label=${labels[i]}
  log="$logs/$(printf '%02d' "$i")-$(printf '%s' "$label" | tr -c 'A-Za-z0-9' '_').log"
  read -r -a target_list <<< "${targets[i]}"
  matched=$(cd "$src" && ctest --preset release -N -R "${selections[i]}" | sed -n 's/^Total Tests: //p')
  if [ "${matched:-0}" -eq 0 ]; then
    echo "BROKEN    $label: the selection '${selections[i]}' matches no test"
    broken=$((broken + 1))
    continue
  fi
  apply_mutation "$src/${files[i]}" "${froms[i]}" "${tos[i]}" > /dev/null
  if ! build --target "${target_list[@]}" > "$log" 2>&1; then
    echo "BROKEN    $label: the mutated code does not build (log: $log)"
    broken=$((broken + 1))
  elif run_tests "${selections[i]}" >> "$log" 2>&1; then
    echo "SURVIVED  $label"
    survived=$((survived + 1))
  else
    failed=$(sed -n '/The following tests FAILED/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' |
             sed -E 's/^[[:space:]]+[0-9]+ - ([^ ]+).*/\1/' | head -3 | paste -sd ' ' -)
    echo "caught    $label${failed:+  ($failed)}"
    caught=$((caught + 1))
  fi
  # Back to the commit, and the same targets rebuilt, so that no later run sees this mutation.
  git -C "$src" checkout -q -- "${files[i]}"
  if ! build --target "${target_list[@]}" >> "$log" 2>&1; then
    echo "mutate: rebuilding after '$label' failed; see $log" >&2
    exit 2
  fi
done

echo "mutate: $count mutations: $caught caught, $survived SURVIVED, $refused refused, $broken broken"
[ "$survived" -eq 0 ] && [ "$refused" -eq 0 ] && [ "$broken" -eq 0 ]
