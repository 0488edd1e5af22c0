#!/bin/bash
# The folder the built program is started from is reached through a link
# (Wine shows a Unix link as the plain folder it leads to, as Windows shows a
# junction), and while the tool runs, the link is re-pointed to a decoy
# folder whose update.log reports a dock. The program must come back to,
# read in and delete in the folder it was started from, never the decoy:
#
# 1. The start folder holds no log: the decoy's log stays byte for byte, its
#    word never counts, and the program reports that no dock was found.
# 2. The start folder holds a log that reports a dock: that log is read (the
#    flash follows and fails, as no dock is connected) and deleted; the
#    decoy's stays.
#
#   WINEPREFIX=<prefix> start_folder_link_under_wine.sh <wine64> <Tolvane.exe> <dock_simulator.exe> <staged package folder>
#
# Needs an X display (ctest runs under xvfb-run) and xdotool.
set -u

wine=$1
program=$2
simulator=$3
staged=$4
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
wineserver=$(dirname "$wine")/wineserver
. "$(dirname "$0")/wine_program_support.sh"

no_dock_title='Connecting dock failed'
failed_title='Firmware Update Failed!'
decoy_log=$'Ver5.05.214\nVMM5210 found, firmware 5.05.214\n'

work=$(mktemp -d)
pid=
# The program must not outlive a failed run, nor wait for a pause file.
clean_up() {
    rm -f "$work/pause"
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
    fi
    timeout 60 "$wineserver" -w
    rm -rf "$work"
}
trap clean_up EXIT

windows_temp=$(windows_temp_folder)
temp_folder=$(windows_to_linux "$windows_temp") || fail "Wine's temporary folder '$windows_temp' is no folder here"
require_inside_prefix "$temp_folder"
firmware_folder=$temp_folder/$folder_name
rm -rf "$firmware_folder"

mkdir "$work/genuine" "$work/decoy"
ln -s genuine "$work/start"
printf '%s' "$decoy_log" >"$work/decoy/update.log"
start_windows=$(windows_path "$work/start")

# Re-points the link in one step, as its owner could at any moment.
point_start_to() {
    ln -s "$1" "$work/start.new" && mv -T "$work/start.new" "$work/start" || fail "cannot re-point the link"
}

# No dock; each call of the tool is recorded, and waits while the pause file exists.
unset CORVEXA_DOCK_FILE
export CORVEXA_DOCK_SIM_ARGS_FILE CORVEXA_DOCK_SIM_PAUSE_FILE
CORVEXA_DOCK_SIM_ARGS_FILE=$(windows_path "$work/calls.txt")
CORVEXA_DOCK_SIM_PAUSE_FILE=$(windows_path "$work/pause")

# A program started in the link must see the link's path as its current
# folder, not the folder it leads to, or the test would show nothing. The
# simulator, started the way the program is, records what it sees.
(cd "$work/start" && CORVEXA_DOCK_SIM_NO_LOG=1 exec "$wine" "$simulator" -v) >/dev/null 2>&1
seen=$(head -n 1 "$work/calls.txt" 2>/dev/null)
[ "$seen" = "$start_windows" ] || fail "a program started in the link has '$seen' as its current folder, not $start_windows"
rm -f "$work/calls.txt"

# The tool's calls, one line per argument.
calls() {
    grep -v -e '^--$' -e "^[A-Za-z]:" "$work/calls.txt" 2>/dev/null | tr '\n' ' '
}

check_has_run() {
    grep -qx -- -v "$work/calls.txt" 2>/dev/null
}

# Clicks "Next" and, once the tool's check has been called and while it waits,
# re-points the start folder's link to the decoy; then lets the check answer.
click_and_re_point_while_the_tool_runs() {
    local attempt
    : >"$work/pause"
    # A click before "Next" is enabled does nothing; click until the tool is called.
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove 0 0 mousemove --sync --window "$window" "$next_x" "$next_y" click 1
        wait_until 30 check_has_run && break
    done
    check_has_run || fail "clicking Next never ran the tool"
    point_start_to decoy
    rm -f "$work/pause"
}

expect_dialog() {
    wait_until 60 has_window "$1" ||
        fail "no '$1' dialog; the tool's calls: $(calls); the decoy holds: $(ls "$work/decoy")"
}

decoy_log_stays() {
    [ "$(cat "$work/decoy/update.log" 2>/dev/null; echo .)" = "$decoy_log." ] ||
        fail "the decoy's update.log was changed or deleted"
}

# Starts the program in the start folder by its path through the link: Wine
# takes the shell's PWD as the program's current folder when it leads to the
# same folder, so the program's current folder keeps the link's path.
start_in_link() {
    cd "$work/start" || fail "cannot enter $work/start"
    start_program
    cd - >/dev/null || fail "cannot leave $work/start"
}

# 1. No log in the start folder.
start_in_link
click_and_re_point_while_the_tool_runs
expect_dialog "$no_dock_title"
decoy_log_stays
[ "$(calls)" = "-v " ] || fail "the tool's calls were $(calls), not only the check: the decoy's word counted"
dialog=$(visible_window "$no_dock_title")
for attempt in 1 2 3 4 5; do
    xdotool windowfocus "$dialog" 2>/dev/null
    xdotool key --clearmodifiers Return
    wait_until 5 lacks_window "$no_dock_title" && break
done
exit_and_expect_exit_zero
decoy_log_stays
echo "without a log in the start folder: the decoy's log stayed, its word never counted, no dock was reported"

# 2. A log in the start folder that reports a dock.
# The first run left the tool's log in the firmware folder: unpacked anew.
rm -rf "$firmware_folder" "$work/calls.txt"
point_start_to genuine
printf 'Ver5.05.214\n' >"$work/genuine/update.log"
start_in_link
click_and_re_point_while_the_tool_runs
expect_dialog "$failed_title"
[ "$(calls)" = "-v -u $rom " ] || fail "the tool's calls were $(calls), not the check and the flash"
[ ! -e "$work/genuine/update.log" ] || fail "the start folder's update.log was not deleted"
decoy_log_stays
answer_and_expect_exit_zero "$(visible_window "$failed_title")" "the failed flash"
echo "with a log in the start folder: that log counted and was deleted, the decoy's stayed"
