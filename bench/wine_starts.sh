#!/usr/bin/env bash
# Measurement (not a test): how many Wine starts fail before the program runs.
#
# Debian's wine64 runs without Wine's preloader, so nothing reserves the fixed
# addresses Wine needs (the shared user data at 0x7ffe0000) before the C
# library's heap is placed. The loader is linked at 0x7d000000 and, with
# address-space randomisation, the kernel puts the heap anywhere in the 1 GiB
# above it; now and then it covers 0x7ffe0000 and the start fails with
# "failed to map the shared user data". Without randomisation (setarch -R) the
# heap always starts right after the loader, far below that address.
#
# Each start runs `cmd.exe /c exit 7` through wine64 and counts as good only
# when it ends with 7 and prints no address-space error.
#
# Usage: bash bench/wine_starts.sh <wine prefix> <starts> <parallel> <random|fixed> [heap pad MiB]
#   random   wine64 as the kernel lays it out by default
#   fixed    through `setarch -R`, as the tests start Wine
#   heap pad makes the C library grow its heap by that much more at once
#            (glibc.malloc.top_pad): a wider heap makes a collision likelier
#            and shows where it comes from.
# The machine may be loaded meanwhile (a build, stress-ng); the result is the
# same.
set -euo pipefail

prefix=$(realpath -e "$1")
starts=$2
parallel=$3
mode=$4
pad_mib=${5:-0}

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
case $mode in
random) launcher=() ;;
fixed) launcher=(setarch -R) ;;
*)
    echo "mode must be random or fixed" >&2
    exit 2
    ;;
esac

export WINEPREFIX=$prefix WINEDEBUG=err+all,fixme-all
unset DISPLAY
if ((pad_mib > 0)); then
    export GLIBC_TUNABLES=glibc.malloc.top_pad=$((pad_mib * 1024 * 1024))
fi

work=$(mktemp -d)
trap '"$wineserver" -k 2>/dev/null; rm -rf "$work"' EXIT

# One server for the whole measurement, so that each start is quick. It is
# started without a pad and without randomisation: only the starts vary.
env -u GLIBC_TUNABLES setarch -R "$wineserver" -p
env -u GLIBC_TUNABLES setarch -R "$wine" cmd.exe /c exit 0 >/dev/null 2>&1

one_start() {
    local n=$1 status=0
    "${launcher[@]}" "$wine" cmd.exe /c exit 7 >"$work/$n.out" 2>"$work/$n.err" </dev/null || status=$?
    if grep -q -e 'shared user data' -e 'virtual_alloc_first_teb' -e 'c0000018' "$work/$n.err"; then
        echo "address-space $n $status"
    elif ((status != 7)); then
        echo "other $n $status"
    else
        echo "good $n"
    fi
}
export -f one_start
export work wine
launcher_text="${launcher[*]}"
export launcher_text

started=$EPOCHSECONDS
seq "$starts" | xargs -P "$parallel" -I{} bash -c 'launcher=($launcher_text); one_start {}' >"$work/results"
seconds=$((EPOCHSECONDS - started))

good=$(grep -c '^good' "$work/results" || true)
address=$(grep -c '^address-space' "$work/results" || true)
other=$(grep -c '^other' "$work/results" || true)
echo "mode=$mode pad=${pad_mib}MiB starts=$starts parallel=$parallel seconds=$seconds" \
    "good=$good address-space-failures=$address other-failures=$other"
for n in $(awk '$1 != "good" {print $2}' "$work/results" | head -n 3); do
    echo "--- start $n: $(grep "^[a-z-]* $n " "$work/results")"
    head -n 5 "$work/$n.err"
done
