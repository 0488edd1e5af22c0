#!/bin/bash
# DLLs planted beside the program, as in a Downloads folder that any web page
# can drop a file into: started from there (Explorer makes the program's folder
# the current one), the program must show its window and end normally, and
# none of the planted DLLs may be loaded into it.
#
# Wine is told to prefer a DLL it finds over its own for those names, which is
# Windows' own order for DLLs that are not KnownDLLs: without the program's
# limits the planted ones would win.
#
#   WINEPREFIX=<prefix> planted_dlls_under_wine.sh <wine64> <Tolvane.exe> <planted_dll.dll> <load_library_probe.exe> <staged package folder>
#
# Needs an X display (ctest runs under xvfb-run) and xdotool.
set -u

wine=$1
original_program=$2
planted_dll=$3
probe=$4
staged=$5
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
wineserver=$(dirname "$wine")/wineserver
. "$(dirname "$0")/wine_program_support.sh"

# The program's imports that are not KnownDLLs, and a DLL that the toolkit
# loads by name while it runs. Not version and shcore: Wine's own user32 and
# shlwapi import them, so Wine loads them (planted or not) while it binds the
# program's KnownDLL imports, before any code of the program runs. Windows'
# user32 does not import version, and shcore is a KnownDLL itself; the test of
# the import table shows that the program does not import version at load time.
planted_names=(comctl32 uxtheme bcrypt msimg32)

downloads=$(mktemp -d)
pid=
clean_up() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
    fi
    # A program that loaded a planted DLL crashes; its debugger would keep
    # Wine (and the test's output) open. The test runs alone, so end them all.
    [ -z "$pid" ] || "$wineserver" -k
    timeout 60 "$wineserver" -w
    rm -rf "$downloads"
}
trap clean_up EXIT

program=$downloads/Tolvane.exe
cp "$original_program" "$program" || fail "cannot copy the program"
for name in "${planted_names[@]}"; do
    cp "$planted_dll" "$downloads/$name.dll" || fail "cannot plant $name.dll"
done
overrides=$(IFS=,; echo "${planted_names[*]}")=n,b
# No debugger for a program that crashes on a planted DLL.
export WINEDLLOVERRIDES="$overrides;winedbg.exe=d"

# The marker works: a program that loads a DLL by name the usual way, copied
# beside the planted ones, loads the planted one.
cp "$probe" "$downloads/probe.exe" || fail "cannot copy the probe"
"$wine" "$downloads/probe.exe" uxtheme.dll >/dev/null 2>&1
[ -e "$downloads/uxtheme.dll.loaded" ] || fail "a planted DLL leaves no marker even where it is loaded"
rm -f "$downloads"/*.loaded "$downloads/probe.exe"

windows_temp=$(windows_temp_folder)
temp_folder=$(windows_to_linux "$windows_temp") || fail "Wine's temporary folder '$windows_temp' is no folder here"
require_inside_prefix "$temp_folder"
firmware_folder=$temp_folder/$folder_name
# Unpacked afresh: a folder left by an earlier run may hold another update.log.
rm -rf "$firmware_folder"
[ ! -e "$firmware_folder" ] || fail "cannot delete $firmware_folder"

loaded_planted_dlls() {
    (cd "$downloads" && ls -- *.loaded 2>/dev/null)
}

window_shown_or_planted_dll_loaded() {
    has_window "$title" || [ -n "$(loaded_planted_dlls)" ] || program_ended
}

cd "$downloads" || fail "cannot enter $downloads"
"$wine" "$program" &
pid=$!
wait_until 90 window_shown_or_planted_dll_loaded
loaded=$(loaded_planted_dlls)
[ -z "$loaded" ] || fail "planted DLLs were loaded into the program:" $loaded
window=$(visible_window "$title")
[ -n "$window" ] || fail "no visible window titled '$title'"
wait_until 90 members_unpacked || fail "the firmware folder does not hold the package's members"
exit_and_expect_exit_zero

loaded=$(loaded_planted_dlls)
[ -z "$loaded" ] || fail "planted DLLs were loaded into the program:" $loaded
echo "the program showed its window and ended normally; none of ${planted_names[*]} was loaded from its folder"
