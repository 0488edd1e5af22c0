#!/bin/bash
# The linked program as the Windows loader sees it:
# - every DLL in its import table is one of Windows' KnownDLLs (or ntdll), which
#   the loader takes from the system folder only, never from the program's own
#   folder; every other DLL is delay-loaded;
# - the first callback of its TLS directory, which the loader calls before the
#   entry point and before any other callback, is the one that limits the DLL
#   search to the system folder.
#
#   load_time_imports.sh <objdump> <nm> <Tolvane.exe>
set -u

objdump=$1
nm=$2
program=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Windows 10's KnownDLLs (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs).
known_dlls=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt
 normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32 ws2_32 ntdll "
known_dlls=${known_dlls//$'\n'/ }

headers=$("$objdump" -p "$program") || fail "$objdump cannot read $program"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]')
grep -qx kernel32.dll <<<"$imports" || fail "no kernel32.dll among the imports read: $imports"
unknown=
for dll in $imports; do
    case $known_dlls in
    *" ${dll%.dll} "*) ;;
    *) unknown="$unknown $dll" ;;
    esac
done
[ -z "$unknown" ] || fail "imported at load time, not KnownDLLs:$unknown"
echo "load-time imports:" $imports

# The 8-byte little-endian value at the address, in hex without leading zeros.
read_address() {
    local start=$1 line
    line=$("$objdump" -s --start-address="$start" --stop-address=$(printf '0x%x' $((start + 8))) "$program" |
        sed -n 's/^ *[0-9a-f]\+ \([0-9a-f]\{8\}\) \([0-9a-f]\{8\}\).*/\1\2/p' | head -n 1)
    [ ${#line} -eq 16 ] || fail "cannot read 8 bytes at $start"
    local value="" i
    for i in 14 12 10 8 6 4 2 0; do
        value="$value${line:$i:2}"
    done
    printf '%x' $((16#$value))
}

tls_directory=$(sed -n 's/^Entry 9 \([0-9a-f]*\) .*Thread Storage Directory.*/\1/p' <<<"$headers")
[ -n "$tls_directory" ] && [ $((16#$tls_directory)) -ne 0 ] || fail "the program has no TLS directory"
image_base=$(sed -n 's/^ImageBase[[:space:]]*\([0-9a-f]*\)$/\1/p' <<<"$headers")
directory=$((16#$image_base + 16#$tls_directory))
# IMAGE_TLS_DIRECTORY64: AddressOfCallBacks is its fourth 8-byte field.
callbacks=$(read_address $((directory + 24)))
first_callback=$(read_address $((16#$callbacks)))
ours=$("$nm" "$program" | sed -n 's/^0*\([0-9a-f]*\) [Tt] tolvane_dll_search_tls_callback$/\1/p')
[ -n "$ours" ] || fail "no tolvane_dll_search_tls_callback in $program"
[ "$first_callback" = "$ours" ] ||
    fail "the first TLS callback is at $first_callback, not tolvane_dll_search_tls_callback at $ours"
echo "first TLS callback: tolvane_dll_search_tls_callback"
