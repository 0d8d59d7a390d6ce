#!/usr/bin/env bash
# Runs a Windows serial test program under Wine (tools/windows/wine-run.sh) with COM port
# VANTREL_TEST_COM (default 5) mapped to a pseudo-terminal and every other COM number missing.
# The Linux end, serial_line_peer (built here with the host's compiler), sends back every byte
# it gets and writes the line settings it sees to a file; the program finds the port in
# VANTREL_TEST_PORT and the file in VANTREL_TEST_LINE_SETTINGS.
#
# Usage: serial_line_test.sh PROGRAM.exe [ARGS...]
# Environment: VANTREL_TEST_COM, HOST_CXX (default c++); wine-run.sh's own.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine_run=$(cd "$here/../../.." && pwd)/tools/windows/wine-run.sh
if [[ $# -lt 1 ]]; then
    echo "usage: serial_line_test.sh PROGRAM.exe [ARGS...]" >&2
    exit 2
fi
com=${VANTREL_TEST_COM:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-serial-line.XXXXXX")
peer=
finish() {
    if [[ -n $peer ]]; then
        kill "$peer" 2>/dev/null || true
        wait "$peer" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT

"${HOST_CXX:-c++}" -std=c++20 -O1 -o "$work/serial_line_peer" "$here/serial_line_peer.cpp"
mkdir "$work/ports"
"$work/serial_line_peer" "$work/ports/com$com" "$work/line-settings" >"$work/peer-name" &
peer=$!
for _ in $(seq 50); do [[ -s $work/peer-name ]] && break; sleep 0.1; done
if [[ $(head -n 1 "$work/peer-name") != /dev/pts/* ]]; then
    echo "serial_line_test.sh: the peer made no pseudo-terminal" >&2
    exit 1
fi

status=0
VANTREL_PORT_DIR="$work/ports" VANTREL_TEST_PORT="COM$com" \
    VANTREL_TEST_LINE_SETTINGS="Z:${work//\//\\}\\line-settings" \
    "$wine_run" "$@" || status=$?
exit "$status"
