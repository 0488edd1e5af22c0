#!/bin/bash
# One whole update with the built program under Wine, while COMSPEC in the
# user's registry environment (which an unelevated program can set) names a
# recorder: the update must succeed through the system's cmd.exe, the
# recorder must never run, and both runs of the tool (-v and -u) must start it
# by its full path.
#
#   WINEPREFIX=<prefix> update_under_wine.sh <wine64> <Tolvane.exe> <run_recorder.exe> <staged package folder>
#
# Needs an X display (ctest runs under xvfb-run) and xdotool. Changes the
# prefix's user environment while it runs, so it runs alone.
set -u

wine=$1
program=$2
recorder=$3
staged=$4
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
wineserver=$(dirname "$wine")/wineserver
. "$(dirname "$0")/wine_program_support.sh"

success_title='Firmware update successful!'
# "Next" in window coordinates: its place, 395,410, plus a little into it.
next_x=415
next_y=420

work=$(mktemp -d)
pid=
# The program must not outlive a failed run, nor the planted COMSPEC the test.
clean_up() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
    fi
    "$wine" reg delete 'HKCU\Environment' /v COMSPEC /f >/dev/null 2>&1
    timeout 60 "$wineserver" -w
    rm -rf "$work"
}
trap clean_up EXIT

# The attack: COMSPEC names the recorder for every program started from now on.
recorder_windows=$(windows_path "$recorder")
export RUN_RECORDER_FILE
RUN_RECORDER_FILE=$(windows_path "$work/recorded.txt")
"$wine" reg add 'HKCU\Environment' /v COMSPEC /d "$recorder_windows" /f >/dev/null ||
    fail "cannot set COMSPEC in the user's environment"
[ "$(windows_variable COMSPEC)" = "$recorder_windows" ] || fail "new programs do not see the planted COMSPEC"
# The recorder records when something does start what COMSPEC names.
"$wine" cmd /c '%COMSPEC% /c echo' >/dev/null 2>&1
[ -s "$work/recorded.txt" ] || fail "the recorder leaves no record when COMSPEC is run"
rm -f "$work/recorded.txt"

windows_temp=$(windows_temp_folder)
temp_folder=$(windows_to_linux "$windows_temp") || fail "Wine's temporary folder '$windows_temp' is no folder here"
require_inside_prefix "$temp_folder"
firmware_folder=$temp_folder/$folder_name
firmware_windows=$windows_temp\\$folder_name
rm -rf "$firmware_folder"

# The dock is connected from the start, with a blank chip.
: >"$work/dock.bin"
export CORVEXA_DOCK_FILE CORVEXA_DOCK_SIM_ARGS_FILE CORVEXA_DOCK_SIM_PROGRAM_FILE
CORVEXA_DOCK_FILE=$(windows_path "$work/dock.bin")
CORVEXA_DOCK_SIM_ARGS_FILE=$(windows_path "$work/calls.txt")
CORVEXA_DOCK_SIM_PROGRAM_FILE=$(windows_path "$work/programs.txt")

start_program

# A click before "Next" is enabled does nothing; click until the result shows.
for attempt in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove 0 0 mousemove --sync --window "$window" "$next_x" "$next_y" click 1
    wait_until 10 has_window "$success_title" && break
done
success=$(visible_window "$success_title")
[ -n "$success" ] || fail "no '$success_title' dialog; the tool was called: $(cat "$work/calls.txt" 2>/dev/null)"
answer_and_expect_exit_zero "$success" "the success dialog"

expected_calls=$(printf '%s\n-v\n--\n%s\n-u\n%s\n--' "$firmware_windows" "$firmware_windows" "$rom")
[ "$(cat "$work/calls.txt")" = "$expected_calls" ] ||
    fail "the tool's calls were $(cat "$work/calls.txt"), not $expected_calls"
expected_programs=$(printf '%s\\%s\n%s\\%s' "$firmware_windows" "$tool" "$firmware_windows" "$tool")
[ "$(cat "$work/programs.txt")" = "$expected_programs" ] ||
    fail "the tool was started as $(cat "$work/programs.txt"), not by its full path $expected_programs"
[ ! -e "$work/recorded.txt" ] || fail "the program COMSPEC names ran: $(cat "$work/recorded.txt")"
cmp -s "$work/dock.bin" "$staged/$rom" || fail "the chip does not hold the packed image"
echo "the update succeeded through the system's cmd.exe, by the tool's full path; COMSPEC's program never ran"
