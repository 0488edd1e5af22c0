#!/bin/bash
# One whole update with the built program under Wine while TMP and TEMP name
# the temporary folder in another form than its plain long path. The form
# must not matter: each entry of the folder is checked against the folder's
# own handle, never against a name of the folder in some other form. FORM:
#
#   short_names          each long component by its short (8.3) name
#   letter_case          the whole path in capitals
#   extended_prefix      "\\?\" before the path
#   trailing_separators  two separators after it
#   mapped_drive         the root of a drive letter that leads to the folder,
#                        made as subst makes one (a link in the prefix's dosdevices)
#   all_at_once          "\\?\", short names in small letters and a separator after
#
#   WINEPREFIX=<prefix> update_with_temp_form_under_wine.sh <wine64> <Tolvane.exe> <short_path.exe> <staged package folder> FORM
#
# Exits 77 (skipped) when Wine gives the folder no short name it can open.
# Needs an X display (ctest runs under xvfb-run) and xdotool.
set -u

wine=$1
program=$2
short_path=$3
staged=$4
form=$5
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
wineserver=$(dirname "$wine")/wineserver
. "$(dirname "$0")/wine_program_support.sh"

work=$(mktemp -d)
pid=
program_pid=
drive=
folder=
# Neither the program nor the drive letter may outlive the test.
clean_up() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
    fi
    # The command started cmd, which started the program: a process of its own.
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill "$program_pid"
    fi
    [ -z "$drive" ] || rm -f "$WINEPREFIX/dosdevices/$drive"
    timeout 60 "$wineserver" -w
    [ -z "$folder" ] || rm -rf "$folder"
    rm -rf "$work"
}
trap clean_up EXIT

windows_temp=$(windows_temp_folder)
temp_folder=$(windows_to_linux "$windows_temp") || fail "Wine's temporary folder '$windows_temp' is no folder here"
require_inside_prefix "$temp_folder"
# Two components that are no short names: each has one of its own.
folder="$temp_folder/Temporary Files $form"
rm -rf "$folder"
mkdir -p "$folder/Of The Update" || fail "cannot make $folder"
long_folder="$folder/Of The Update"
long_windows=$(windows_path "$long_folder")

short_names() {
    "$wine" "$short_path" "$long_windows" >"$work/short.txt" 2>/dev/null || return 1
    cat "$work/short.txt"
}

# The folder's name in the form; Wine must lead it to the folder.
case $form in
short_names)
    temp=$(short_names) ;;
letter_case)
    temp=${long_windows^^} ;;
extended_prefix)
    temp=\\\\?\\$long_windows ;;
trailing_separators)
    temp=$long_windows\\\\ ;;
mapped_drive)
    for letter in m n o p q r s u v w x y; do
        if [ ! -e "$WINEPREFIX/dosdevices/$letter:" ] && [ ! -L "$WINEPREFIX/dosdevices/$letter:" ]; then
            drive=$letter:
            break
        fi
    done
    [ -n "$drive" ] || fail "no drive letter is free in $WINEPREFIX/dosdevices"
    ln -s "$long_folder" "$WINEPREFIX/dosdevices/$drive" || fail "cannot make drive $drive"
    temp=${drive^^}\\ ;;
all_at_once)
    temp=$(short_names) && temp=\\\\?\\${temp,,}\\ ;;
*)
    fail "no form '$form'" ;;
esac
if [ "$form" = short_names ] || [ "$form" = all_at_once ]; then
    case ${temp:-} in
    '' | *' '* | "$long_windows")
        echo "Wine gives $long_windows no short name ('${temp:-}'): nothing to test"
        exit 77 ;;
    esac
fi
[ "$(windows_to_linux "$temp")" = "$(realpath -e "$long_folder")" ] ||
    fail "Wine does not lead $temp to $long_windows"
echo "TMP and TEMP: $temp"

firmware_folder=$long_folder/$folder_name
# The tool runs in the held folder, named by its final path: under Wine that
# of the drive whose root lies deepest above it, as winepath names it too.
firmware_windows=$(windows_path "$firmware_folder")

# TMP and TEMP for the program alone: cmd sets them and starts it, and ends
# with its exit code. A Wine program takes neither from the Unix environment.
program_windows=$(windows_path "$program")
printf '@set TMP=%s\r\n@set TEMP=%s\r\n@"%s"\r\n' "$temp" "$temp" "$program_windows" >"$work/start.cmd"
update_and_expect_success "$wine" cmd /c "$(windows_path "$work/start.cmd")"
echo "the update succeeded with the temporary folder named $temp"
