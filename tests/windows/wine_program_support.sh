# Helpers for scripts that drive the built program under Wine with xdotool.
# Sourced; expects $wine (wine64) and WINEPREFIX.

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
