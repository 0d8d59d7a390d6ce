#!/usr/bin/env bash
# Runs a Windows serial test program under Wine with COM port VANTREL_TEST_COM (default 5)
# mapped to a pseudo-terminal. The Linux end, serial_line_peer (built here with the host's
# compiler), sends back every byte it gets and writes the line settings it sees to a file; the
# program finds the port in VANTREL_TEST_PORT and the file in VANTREL_TEST_LINE_SETTINGS.
# Wine's own mappings of COM ports to /dev/ttyS* are switched off in the prefix.
#
# Usage: serial_line_test.sh PROGRAM.exe [ARGS...]
# Environment: WINEPREFIX (default: a new prefix, removed afterwards), VANTREL_TEST_COM,
#   HOST_CXX (default c++), NO_CONSOLE (default ../shared/tools/no-console beside the project)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(cd "$here/../../.." && pwd)
if [[ ${VANTREL_NO_CONSOLE_INSIDE:-} != 1 ]]; then
    exec "${NO_CONSOLE:-$project/../shared/tools/no-console}" "$here/serial_line_test.sh" "$@"
fi
if [[ $# -lt 1 ]]; then
    echo "usage: serial_line_test.sh PROGRAM.exe [ARGS...]" >&2
    exit 2
fi
program=$(realpath "$1")
shift
com=${VANTREL_TEST_COM:-5}

work=$(mktemp -d /tmp/vantrel-serial-line.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[[ -n ${WINEPREFIX:-} ]] || export WINEPREFIX=$work/prefix
peer=

# Never leave a COM port of the prefix leading to a real serial device.
unmap_system_ports() {
    local link
    for link in "$WINEPREFIX"/dosdevices/com*; do
        [[ -L $link && $(readlink "$link") == /dev/tty[SUA]* ]] && rm -f "$link"
    done
    return 0
}

finish() {
    if [[ -n $peer ]]; then kill "$peer" 2>/dev/null || true; wait "$peer" 2>/dev/null || true; fi
    wine reg delete 'HKLM\Software\Wine\Ports' /v "COM$com" /f >/dev/null 2>&1 || true
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -f "$WINEPREFIX/dosdevices/com$com"
    unmap_system_ports
    rm -rf "$work"
}
trap finish EXIT

"${HOST_CXX:-c++}" -std=c++20 -O1 -o "$work/serial_line_peer" "$here/serial_line_peer.cpp"

[[ -d $WINEPREFIX/dosdevices ]] || wineboot -i >/dev/null 2>&1
# An empty mapping keeps Wine from linking COM1 to COM4 to /dev/ttyS0 to /dev/ttyS3.
for number in 1 2 3 4; do
    [[ $number == "$com" ]] || wine reg add 'HKLM\Software\Wine\Ports' /v "COM$number" /d '' /f >/dev/null 2>&1
done
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
unmap_system_ports

mkdir -p "$WINEPREFIX/dosdevices"
"$work/serial_line_peer" "$WINEPREFIX/dosdevices/com$com" "$work/line-settings" >"$work/peer-name" &
peer=$!
for _ in $(seq 50); do [[ -s $work/peer-name ]] && break; sleep 0.1; done
slave=$(head -n 1 "$work/peer-name")
if [[ $slave != /dev/pts/* ]]; then
    echo "serial_line_test.sh: the peer made no pseudo-terminal" >&2
    exit 1
fi
# The registry mapping also puts the port in Wine's list of serial ports (SERIALCOMM).
wine reg add 'HKLM\Software\Wine\Ports' /v "COM$com" /d "$slave" /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
# A server of our own until the end, so that what it says when it stops is not the test's output.
wineserver -p >/dev/null 2>&1

settings_windows="Z:${work//\//\\}\\line-settings"
status=0
VANTREL_TEST_PORT="COM$com" VANTREL_TEST_LINE_SETTINGS="$settings_windows" \
    wine "$program" "$@" || status=$?
exit "$status"
