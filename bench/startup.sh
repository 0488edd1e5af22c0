#!/usr/bin/env bash
# Benchmark (not a test): how long the updater takes, from the moment it is
# started until the X server maps its window, against the smallest wxWidgets
# program that shows a frame of the same size.
#
# Each round starts three programs, in an order that rotates from round to
# round so that none always follows the same neighbour:
#   minimal  the minimal frame (bench/minimal_frame.cpp);
#   warm     the updater with the firmware already unpacked in its temporary
#            folder, as on every start but the first (the worker only checks
#            the digests of the two files while the window is built);
#   cold     the updater with an empty temporary folder of its own, as on the
#            first start (the worker unpacks the package meanwhile).
# time_to_window starts each one, takes the time of the map from the X
# server's own event (no polling) and ends the program. The script prints the
# medians of the wall time and of the CPU time the program used until then
# (all threads), the fastest start, and the ratios against the minimal frame.
# The CPU time and the fastest start change less than the median wall time
# when other work loads the machine.
#
# On a build configured with -DTOLVANE_STARTUP_TRACE=ON the programs also
# report their start-up steps; the script then prints, for each step, the
# median time since the start and the main thread's CPU time at that point.
#
# Usage: bash bench/startup.sh [build folder] [rounds]
# Without a display it runs itself under xvfb-run.
set -euo pipefail
export LC_ALL=C  # a dot in awk's numbers

if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" bash "$0" "$@"
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-15}

cmake --build "$build" --target Tolvane minimal_frame time_to_window >/dev/null
updater=$build/app/Tolvane
minimal=$build/bench/minimal_frame
timer=$build/bench/time_to_window
updater_title="Corvexa Firmware Updater Ver.VMM_5.05.214"
stage=$(sed -n 's/^TOLVANE_PACKAGE_STAGE:[A-Z]*=//p' "$build/CMakeCache.txt")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-startup-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
warm_temp=$scratch/warm
mkdir "$warm_temp"

# The warm folder: one start that is left running until both files are unpacked whole.
unpacked() {
    local member
    for member in "$stage"/*; do
        cmp -s "$member" "$warm_temp/$(basename "$stage")/$(basename "$member")" || return 1
    done
}
TMPDIR=$warm_temp "$updater" 2>/dev/null &
first_start=$!
for ((tries = 0; tries < 600; tries++)); do
    unpacked && break
    sleep 0.1
done
kill "$first_start"
wait "$first_start" 2>/dev/null || true
unpacked || { echo "the first start did not unpack the firmware within 60 s" >&2; exit 1; }

# One start: "<wall ms> <cpu ms>" on stdout, the program's standard error in $2.
start_once() {
    local kind=$1 errors=$2 cold_temp
    case $kind in
        minimal) "$timer" "Minimal frame" "$minimal" 2>"$errors" ;;
        warm) TMPDIR=$warm_temp "$timer" "$updater_title" "$updater" 2>"$errors" ;;
        cold)
            cold_temp=$(mktemp -d "$scratch/cold-XXXXXX")
            TMPDIR=$cold_temp "$timer" "$updater_title" "$updater" 2>"$errors"
            rm -rf "$cold_temp"
            ;;
    esac
}

kinds=(minimal warm cold)
: >"$scratch/times"
: >"$scratch/steps"
for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < 3; k++)); do
        kind=${kinds[(round + k) % 3]}
        read -r wall cpu < <(start_once "$kind" "$scratch/errors")
        echo "$kind $wall $cpu" >>"$scratch/times"
        # Steps of a trace build, as milliseconds since the fork.
        awk -v kind="$kind" '/^fork at/ { fork = $3 }
            /^startup-mark/ { step = $4; for (i = 5; i <= NF; ++i) step = step " " $i
                              printf "%s|%s|%.2f|%.2f\n", kind, step, $2 - fork, $3 }' \
            "$scratch/errors" >>"$scratch/steps"
    done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { awk -v kind="$1" -v column="$2" '$1 == kind { print $column }' "$scratch/times" | median; }
column_minimum() { awk -v kind="$1" -v column="$2" '$1 == kind { print $column }' "$scratch/times" | sort -g | head -n 1; }

if [[ -s "$scratch/steps" ]]; then
    echo "start-up steps (medians; ms since the start, main thread's CPU ms):"
    for kind in minimal warm cold; do
        # Steps in the order of their median time.
        awk -F'|' -v kind="$kind" '$1 == kind { print $2 }' "$scratch/steps" | awk '!seen[$0]++' |
            while IFS= read -r step; do
                at=$(awk -F'|' -v kind="$kind" -v step="$step" '$1 == kind && $2 == step { print $3 }' "$scratch/steps" | median)
                cpu=$(awk -F'|' -v kind="$kind" -v step="$step" '$1 == kind && $2 == step { print $4 }' "$scratch/steps" | median)
                printf '%s %8.2f %8.2f  %s\n' "$kind" "$at" "$cpu" "$step"
            done | sort -k1,1 -k2,2g
    done
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
m_wall=$(column_median minimal 2); m_cpu=$(column_median minimal 3); m_least=$(column_minimum minimal 2)
echo "start to window mapped, median of $rounds interleaved rounds (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
printf '  %-18s %8.1f ms wall %8.1f ms CPU   (fastest %.1f ms)\n' "minimal frame" "$m_wall" "$m_cpu" "$m_least"
for kind in warm cold; do
    wall=$(column_median "$kind" 2); cpu=$(column_median "$kind" 3); least=$(column_minimum "$kind" 2)
    printf '  %-18s %8.1f ms wall %8.1f ms CPU   (fastest %.1f ms)   ratio %s wall, %s CPU (fastest %s)\n' \
        "updater, $kind" "$wall" "$cpu" "$least" "$(ratio "$wall" "$m_wall")" "$(ratio "$cpu" "$m_cpu")" \
        "$(ratio "$least" "$m_least")"
done
