# Helpers for scripts that drive the built program under Wine with xdotool.
# Sourced; expects $wine (wine64) and WINEPREFIX.

# Every Wine start of the script runs without address-space randomisation,
# which the processes it starts inherit: a randomised heap can take the fixed
# address Wine needs now and then, and the start fails before the program runs.
if (((16#$(cat /proc/self/personality) & 16#0040000) == 0)); then
    exec setarch x86_64 -R bash "$0" "$@"
fi

# "Next" and "Exit" in window coordinates: their places, 395,410 and
# 495,410, plus a little into them.
next_x=415
next_y=420
exit_x=515
exit_y=420

# The program's window title, its firmware folder and the package's members.
title='Corvexa Firmware Updater Ver.VMM_5.05.214'
folder_name=vov5210_5_05_214
tool=VmmDPTool64.exe
rom=Trevalon_fw_vostrana_rxlnmpswp_lnpol_0x1D_Ver5_05_214.fullrom
members=("$tool" "$rom" update.log)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs the command until it succeeds, for at most $1 seconds.
wait_until() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

visible_window() {
    xdotool search --onlyvisible --name "^${1//./\\.}\$" 2>/dev/null | head -n 1
}

has_window() {
    [ -n "$(visible_window "$1")" ]
}

digest() {
    sha256sum "$1" 2>/dev/null | cut -d ' ' -f 1
}

# The path as Windows programs under Wine see it.
windows_path() {
    "$wine" winepath -w "$1" | tr -d '\r'
}

# The value of a variable as a new Windows program sees it, or "".
windows_variable() {
    local value
    value=$("$wine" cmd /c echo "%$1%" | tr -d '\r')
    [ "$value" = "%$1%" ] || echo "$value"
}

# Wine's temporary folder as a Windows path (TMP, else TEMP, as GetTempPathW
# sees it); the Linux path is $(windows_to_linux "$(windows_temp_folder)").
windows_temp_folder() {
    local folder
    folder=$(windows_variable TMP)
    [ -n "$folder" ] || folder=$(windows_variable TEMP)
    echo "$folder"
}

windows_to_linux() {
    realpath -e "$("$wine" winepath -u "$1" | tr -d '\r')"
}

# Each packed member lies in $firmware_folder as staged in $staged.
members_unpacked() {
    local member
    for member in "${members[@]}"; do
        [ "$(digest "$firmware_folder/$member")" = "$(digest "$staged/$member")" ] || return 1
    done
}

lacks_window() {
    ! has_window "$1"
}

program_ended() {
    ! kill -0 "$pid" 2>/dev/null
}

# Fails unless the folder lies inside the Wine prefix: the scripts delete in it.
require_inside_prefix() {
    case $1/ in
    "$(realpath -e "$WINEPREFIX")"/*) ;;
    *) fail "$1 lies outside $WINEPREFIX" ;;
    esac
}

# Starts $program titled $title, or the command given that starts it; sets
# $pid (the command's), $window and $program_pid (the process that shows the
# window) once its window shows and the package's members are unpacked.
start_program() {
    if [ $# -eq 0 ]; then
        set -- "$wine" "$program"
    fi
    "$@" &
    pid=$!
    wait_until 90 has_window "$title" || fail "no visible window titled '$title'"
    window=$(visible_window "$title")
    program_pid=$(xdotool getwindowpid "$window" 2>/dev/null)
    wait_until 90 members_unpacked || fail "the firmware folder does not hold the package's members"
}

# Presses Return in the dialog until the program ends, then expects exit code 0.
answer_and_expect_exit_zero() {
    local dialog=$1 what=$2 attempt status
    for attempt in 1 2 3 4 5; do
        xdotool windowfocus "$dialog" 2>/dev/null
        xdotool key --clearmodifiers Return
        wait_until 5 program_ended && break
    done
    program_ended || fail "the program did not end after $what"
    wait "$pid"
    status=$?
    pid=
    [ "$status" -eq 0 ] || fail "exit code $status, not 0"
}

# Clicks "Exit" in $window until the confirmation shows, then confirms with
# Return and expects exit code 0. Needs $exit_x and $exit_y.
exit_and_expect_exit_zero() {
    local attempt question
    # A click before the window handles input does nothing; click until asked.
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove 0 0 mousemove --sync --window "$window" "$exit_x" "$exit_y" click 1
        wait_until 3 has_window 'Exit confirmation' && break
    done
    question=$(visible_window 'Exit confirmation')
    [ -n "$question" ] || fail "clicking Exit brought no exit confirmation"
    # Return takes the default answer, which quits.
    answer_and_expect_exit_zero "$question" "the exit was confirmed"
}

# A whole update, the dock connected from the start with a blank chip: starts
# the program as start_program does (with its arguments), clicks "Next" until
# the success dialog shows, answers it and expects exit code 0. Then both runs
# of the tool (-v, then -u with the image) must have started it by its full
# path in $firmware_windows, and the chip must hold the packed image. Needs
# $work, $staged, $firmware_folder and $firmware_windows.
update_and_expect_success() {
    local success_title='Firmware update successful!' attempt success expected
    : >"$work/dock.bin"
    export CORVEXA_DOCK_FILE CORVEXA_DOCK_SIM_ARGS_FILE CORVEXA_DOCK_SIM_PROGRAM_FILE
    CORVEXA_DOCK_FILE=$(windows_path "$work/dock.bin")
    CORVEXA_DOCK_SIM_ARGS_FILE=$(windows_path "$work/calls.txt")
    CORVEXA_DOCK_SIM_PROGRAM_FILE=$(windows_path "$work/programs.txt")

    start_program "$@"

    # A click before "Next" is enabled does nothing; click until the result shows.
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove 0 0 mousemove --sync --window "$window" "$next_x" "$next_y" click 1
        wait_until 10 has_window "$success_title" && break
    done
    success=$(visible_window "$success_title")
    [ -n "$success" ] || fail "no '$success_title' dialog; the tool was called: $(cat "$work/calls.txt" 2>/dev/null)"
    answer_and_expect_exit_zero "$success" "the success dialog"

    expected=$(printf '%s\n-v\n--\n%s\n-u\n%s\n--' "$firmware_windows" "$firmware_windows" "$rom")
    [ "$(cat "$work/calls.txt")" = "$expected" ] || fail "the tool's calls were $(cat "$work/calls.txt"), not $expected"
    expected=$(printf '%s\\%s\n%s\\%s' "$firmware_windows" "$tool" "$firmware_windows" "$tool")
    [ "$(cat "$work/programs.txt")" = "$expected" ] ||
        fail "the tool was started as $(cat "$work/programs.txt"), not by its full path $expected"
    cmp -s "$work/dock.bin" "$staged/$rom" || fail "the chip does not hold the packed image"
}
