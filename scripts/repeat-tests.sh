#!/usr/bin/env bash
# Runs the whole Linux test suite N times in a row, as the test command runs
# it, on a build tree that exists already (build by default), and tells how
# many runs failed and which tests failed in how many runs:
#   scripts/repeat-tests.sh N [BUILD_DIR]
# The output of each failed run is kept in BUILD_DIR/repeat-tests/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/clean-environment.sh
runs=${1:?usage: $0 N [BUILD_DIR]}
build=${2:-build}
if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
  echo "$build holds no built tests: build it first (see README.md)" >&2
  exit 2
fi
logs=$build/repeat-tests
rm -rf "$logs"
mkdir -p "$logs"

declare -A failures=()
failed_runs=0
for ((run = 1; run <= runs; run++)); do
  log=$logs/run-$run.log
  start=$(date +%s%N)
  if bash scripts/linux-tests.sh "$build" >"$log" 2>&1; then
    result=passed
    rm "$log"
  else
    result="FAILED (output in $log)"
    failed_runs=$((failed_runs + 1))
    # CTest ends with "The following tests FAILED:" and lines "<tab> 26 - Name (Failed)".
    names=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]\+ - \(.*\) ([^)]*)$/\1/p' "$log" |
            sed 's/ *# GetParam() = .*//')
    [[ -n "$names" ]] || names="(no test named; CTest itself failed)"
    while IFS= read -r name; do
      failures[$name]=$((${failures[$name]:-0} + 1))
    done <<<"$names"
  fi
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  printf 'run %d of %d: %s in %d.%03d s\n' "$run" "$runs" "$result" $((ms / 1000)) $((ms % 1000))
done

echo
echo "$failed_runs of $runs runs failed"
if ((failed_runs)); then
  echo "failed tests (number of runs):"
  for name in "${!failures[@]}"; do
    printf '%4d  %s\n' "${failures[$name]}" "$name"
  done | sort -rn
  exit 1
fi
