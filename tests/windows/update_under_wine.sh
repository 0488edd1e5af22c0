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

update_and_expect_success
[ ! -e "$work/recorded.txt" ] || fail "the program COMSPEC names ran: $(cat "$work/recorded.txt")"
echo "the update succeeded through the system's cmd.exe, by the tool's full path; COMSPEC's program never ran"
