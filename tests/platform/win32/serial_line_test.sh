#!/usr/bin/env bash
# Runs a Windows serial test program under Wine with COM port VANTREL_TEST_COM (default 5)
# mapped to a pseudo-terminal. The Linux end, serial_line_peer (built here with the host's
# compiler), sends back every byte it gets and writes the line settings it sees to a file; the
# program finds the port in VANTREL_TEST_PORT and the file in VANTREL_TEST_LINE_SETTINGS.
#
# Not through tools/windows/wine-run.sh: it reserves every COM number as "", and Wine 8 makes a
# device of each reserved number that opens, so that no COM port would be missing. Here only the
# test's port is mapped, in a new prefix of the run's own; Wine links the machine's /dev/ttyS*
# to free COM numbers by itself, so everything runs inside no-console (/dev/ttyS* is /dev/null
# there) and the prefix goes with the run.
#
# Usage: serial_line_test.sh PROGRAM.exe [ARGS...]
# Environment: VANTREL_TEST_COM, HOST_CXX (default c++), NO_CONSOLE (default
#   ../shared/tools/no-console beside the project)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(cd "$here/../../.." && pwd)
if [[ ${VANTREL_NO_CONSOLE_INSIDE:-} != 1 ]]; then
    exec "${NO_CONSOLE:-$project/../shared/tools/no-console}" "$here/serial_line_test.sh" "$@"
fi
for device in /dev/ttyS*; do
    if [[ -e $device && $(stat -L -c %t:%T "$device") != 1:3 ]]; then
        echo "serial_line_test.sh: $device is a serial device here: refusing to run Wine" >&2
        exit 125
    fi
done
if [[ $# -lt 1 ]]; then
    echo "usage: serial_line_test.sh PROGRAM.exe [ARGS...]" >&2
    exit 2
fi
program=$(realpath "$1")
shift
com=${VANTREL_TEST_COM:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-serial-line.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
peer=
finish() {
    if [[ -n $peer ]]; then
        kill "$peer" 2>/dev/null || true
        wait "$peer" 2>/dev/null || true
    fi
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap finish EXIT

"${HOST_CXX:-c++}" -std=c++20 -O1 -o "$work/serial_line_peer" "$here/serial_line_peer.cpp"
wineboot -i >/dev/null 2>&1
wineserver -w >/dev/null 2>&1 || true

"$work/serial_line_peer" "$WINEPREFIX/dosdevices/com$com" "$work/line-settings" >"$work/peer-name" &
peer=$!
for _ in $(seq 50); do [[ -s $work/peer-name ]] && break; sleep 0.1; done
slave=$(head -n 1 "$work/peer-name")
if [[ $slave != /dev/pts/* ]]; then
    echo "serial_line_test.sh: the peer made no pseudo-terminal" >&2
    exit 1
fi
# The registry's mapping also puts the port in Wine's list of serial ports (SERIALCOMM).
wine reg add 'HKLM\Software\Wine\Ports' /v "COM$com" /d "$slave" /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
# A server of its own until the end, so that what it says when it stops is not the test's output.
wineserver -p >/dev/null 2>&1

status=0
VANTREL_TEST_PORT="COM$com" VANTREL_TEST_LINE_SETTINGS="Z:${work//\//\\}\\line-settings" \
    wine "$program" "$@" || status=$?
exit "$status"
