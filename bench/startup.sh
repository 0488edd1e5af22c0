#!/usr/bin/env bash
# Times "start to window shown" for the updater against a minimal wxWidgets
# frame program, in the same run on the same virtual display.
#   bench/startup.sh [build-folder] [rounds]
# Run it under a display: xvfb-run -a bench/startup.sh build 20
set -euo pipefail
build=${1:-build}
rounds=${2:-20}
updater=$build/app/Tolvane
minimal=$build/bench/minimal_frame
temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT

# Milliseconds from starting the program until its window is mapped.
time_to_window() {
  local title=$1; shift
  local start end pid
  start=$(date +%s%N)
  "$@" 2>/dev/null &
  pid=$!
  # Our own short poll: xdotool's --sync waits half a second between looks.
  until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do sleep 0.005; done
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Warm start: the firmware folder is already unpacked, as on every start but the first.
TMPDIR=$temp "$updater" 2>/dev/null & pid=$!; sleep 2; kill $pid; wait $pid 2>/dev/null || true

updater_times=(); minimal_times=()
for ((i = 0; i < rounds; i++)); do
  updater_times+=("$(TMPDIR=$temp time_to_window "Corvexa Firmware Updater Ver.VMM_5.05.214" "$updater")")
  minimal_times+=("$(time_to_window "Minimal frame" "$minimal")")
done
u=$(printf '%s\n' "${updater_times[@]}" | median)
m=$(printf '%s\n' "${minimal_times[@]}" | median)
echo "start to window shown, median of $rounds: updater ${u} ms, minimal frame ${m} ms, ratio $(awk -v u="$u" -v m="$m" 'BEGIN { printf "%.2f", u / m }')"
