#!/usr/bin/env bash
# Benchmark of the start-up unpacking (not a test). On a built tree whose CMake
# includes bench/ (add_subdirectory(bench)) it measures
#   1. the cold unpacking (empty temporary folder) against `7zz x -p<password>`
#      of the same archive, median of several runs, and their ratio;
#   2. the warm start (tool and image present: digest checks only);
#   3. the longest stall of the GUI event loop while the worker unpacks, which
#      must stay under 50 ms (the script exits with 1 otherwise), beside the
#      idle loop and the window's start-up, cold and warm;
#   4. peak memory (maximum resident set) with and without the unpacking.
#
# Usage: bash bench/unpacking.sh [build folder] [repetitions]
# Without a display it runs itself under xvfb-run.
set -euo pipefail
export LC_ALL=C  # a dot in $EPOCHREALTIME and in awk's numbers

if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" bash "$0" "$@"
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
repetitions=${2:-9}
stall_limit_ms=50

cmake --build "$build" --target unpack_once event_loop_stall_probe >/dev/null
unpack_once=$build/bench/unpack_once
probe=$build/bench/event_loop_stall_probe
archive=$build/assets/package/fw_temp.bin
password=$(sed -n 's/^TOLVANE_PACKAGE_PASSWORD:[A-Z]*=//p' "$build/CMakeCache.txt")
seven_zip=$(command -v 7z || command -v 7zz)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fresh_folder() { mktemp -d "$scratch/run-XXXXXX"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { sort -g | tail -n 1; }
elapsed_ms() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f\n", (e - s) * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }

expect_members() {
    local folder=$1/vov5210_5_05_214 name
    for name in VmmDPTool64.exe Trevalon_fw_vostrana_rxlnmpswp_lnpol_0x1D_Ver5_05_214.fullrom update.log; do
        cmp -s "$folder/$name" "$build/assets/package/vov5210_5_05_214/$name" ||
            { echo "unpacking went wrong: $folder/$name" >&2; exit 2; }
    done
}

# Other work on the machine shows in every figure, the stalls most of all.
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)

# 1 and 2: cold against 7-Zip, then warm; the two cold runs alternate so that
# neither finds the caches systematically warmer.
cold_inside=() cold_process=() seven_zip_process=() warm_inside=()
for ((i = 0; i < repetitions; i++)); do
    folder=$(fresh_folder)
    start=$EPOCHREALTIME
    cold_inside+=("$("$unpack_once" "$folder")")
    end=$EPOCHREALTIME
    cold_process+=("$(elapsed_ms "$start" "$end")")
    expect_members "$folder"
    warm_inside+=("$("$unpack_once" "$folder")")

    folder=$(fresh_folder)
    start=$EPOCHREALTIME
    "$seven_zip" x -y -p"$password" -o"$folder" "$archive" >/dev/null
    end=$EPOCHREALTIME
    seven_zip_process+=("$(elapsed_ms "$start" "$end")")
    expect_members "$folder"
done
cold_inside_ms=$(printf '%s\n' "${cold_inside[@]}" | median)
cold_process_ms=$(printf '%s\n' "${cold_process[@]}" | median)
seven_zip_ms=$(printf '%s\n' "${seven_zip_process[@]}" | median)
warm_inside_ms=$(printf '%s\n' "${warm_inside[@]}" | median)

# 3: the real window. Each run times its start-up (cold, or warm from a
# folder unpacked before), then, with the window settled, its idle loop and a
# cold unpacking by the worker (see event_loop_stall_probe.cpp).
probe_field() { sed -n "s/^phase=$1 .*$2=\([0-9.]*\).*/\1/p" <<<"$3"; }
start_up_cold=() start_up_warm=() idle=() unpacking=() unpacking_measured=()
for ((i = 0; i < 5; i++)); do
    for start in cold warm; do
        folder=$(fresh_folder)
        [[ $start == warm ]] && "$unpack_once" "$folder" >/dev/null
        lines=$(TMPDIR=$folder "$probe" 2>/dev/null)
        expect_members "$folder"
        if [[ $start == cold ]]; then
            start_up_cold+=("$(probe_field start_up longest_gap_ms "$lines")")
        else
            start_up_warm+=("$(probe_field start_up longest_gap_ms "$lines")")
        fi
        idle+=("$(probe_field idle longest_gap_ms "$lines")")
        unpacking+=("$(probe_field unpacking longest_gap_ms "$lines")")
        unpacking_measured+=("$(probe_field unpacking measured_ms "$lines")")
    done
done
unpacking_gap_ms=$(printf '%s\n' "${unpacking[@]}" | maximum)

# 4: peak memory, kilobytes.
peak_kb() { /usr/bin/time -f '%M' -o "$scratch/peak" "$@" >/dev/null 2>&1; cat "$scratch/peak"; }
folder=$(fresh_folder)
unpack_cold_kb=$(peak_kb "$unpack_once" "$folder")
unpack_warm_kb=$(peak_kb "$unpack_once" "$folder")
folder=$(fresh_folder)
window_cold_kb=$(STALL_PROBE_START_UP_ONLY=1 TMPDIR=$folder peak_kb "$probe")
window_warm_kb=$(STALL_PROBE_START_UP_ONLY=1 TMPDIR=$folder peak_kb "$probe")

cat <<REPORT
Unpacking benchmark on $(nproc) processors (load average before: ${load_before}), ${repetitions} runs each (medians)
  package archive                          $(stat -c %s "$archive") bytes
  cold unpacking, inside the process       ${cold_inside_ms} ms
  cold unpacking, whole process            ${cold_process_ms} ms
  7-Zip extracting the archive (process)   ${seven_zip_ms} ms
  ratio inside / 7-Zip                     $(ratio "$cold_inside_ms" "$seven_zip_ms")
  ratio whole process / 7-Zip              $(ratio "$cold_process_ms" "$seven_zip_ms")
  warm start (digest checks only)          ${warm_inside_ms} ms
GUI event loop, longest gap between 1 ms timer ticks (10 window runs)
  during the worker's cold unpacking       $(printf '%s\n' "${unpacking[@]}" | maximum) ms worst, $(printf '%s\n' "${unpacking[@]}" | median) ms median (limit ${stall_limit_ms} ms; unpacking $(printf '%s\n' "${unpacking_measured[@]}" | median) ms)
  settled window, idle                     $(printf '%s\n' "${idle[@]}" | maximum) ms worst, $(printf '%s\n' "${idle[@]}" | median) ms median
  start-up to the reports, cold start      $(printf '%s\n' "${start_up_cold[@]}" | maximum) ms worst, $(printf '%s\n' "${start_up_cold[@]}" | median) ms median
  start-up to the reports, warm start      $(printf '%s\n' "${start_up_warm[@]}" | maximum) ms worst, $(printf '%s\n' "${start_up_warm[@]}" | median) ms median
Peak memory (maximum resident set)
  unpack_once cold / warm                  ${unpack_cold_kb} / ${unpack_warm_kb} KiB
  window until the start-up reports, cold / warm start
                                           ${window_cold_kb} / ${window_warm_kb} KiB
Load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)
REPORT

awk -v g="$unpacking_gap_ms" -v l="$stall_limit_ms" 'BEGIN { exit !(g < l) }' ||
    { echo "the event loop stalled for ${unpacking_gap_ms} ms during the unpacking" >&2; exit 1; }
