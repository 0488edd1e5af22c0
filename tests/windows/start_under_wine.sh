#!/bin/bash
# Starts the built program under Wine as a user starts it on Windows: it must
# show its window, unpack the firmware folder into the temporary folder, and
# end with exit code 0 when the user clicks "Exit" and confirms.
#
#   WINEPREFIX=<prefix> start_under_wine.sh <wine64> <Tolvane.exe> <staged package folder>
#
# Needs an X display (ctest runs under xvfb-run) and xdotool.
set -u

wine=$1
program=$2
staged=$3
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
wineserver=$(dirname "$wine")/wineserver

. "$(dirname "$0")/wine_program_support.sh"

pid=
# The program must not outlive a failed run.
end_program() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
    fi
    timeout 60 "$wineserver" -w
}
trap end_program EXIT

# The program's temporary folder is Wine's TMP (else TEMP), as GetTempPathW sees it.
windows_temp=$(windows_temp_folder)
temp_folder=$(windows_to_linux "$windows_temp") ||
    fail "Wine's temporary folder '$windows_temp' is no folder here"
require_inside_prefix "$temp_folder"
firmware_folder=$temp_folder/$folder_name
echo "firmware folder: $firmware_folder"
rm -rf "$firmware_folder"
[ ! -e "$firmware_folder" ] || fail "cannot delete $firmware_folder"

start_program

exit_and_expect_exit_zero
echo "the program showed its window, unpacked its firmware folder and ended with exit code 0"
