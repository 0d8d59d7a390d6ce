#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb: 1024 x 768, 24 bits, 96 dpi) that ends with it,
# and ends with the command's status. The server picks a free display number itself, so commands
# started at the same moment never meet on one display; only holders of its cookie may connect.
# Usage: tools/windows/on-display.sh COMMAND [ARGS...]
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: on-display.sh COMMAND [ARGS...]" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-display.XXXXXX")
server=
finish() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap finish EXIT

# The server takes every cookie of its file whatever display the entry names; the command gets
# the same cookie for the display the server has picked.
cookie=$(mcookie)
touch "$scratch/server" "$scratch/client"
xauth -q -f "$scratch/server" add :0 . "$cookie"

Xvfb -displayfd 3 -auth "$scratch/server" -nolisten tcp -screen 0 1024x768x24 -dpi 96 \
    3>"$scratch/display" 2>"$scratch/log" &
server=$!
for _ in $(seq 200); do
    [[ ! -s $scratch/display ]] || break
    if ! kill -0 "$server" 2>/dev/null; then
        server=
        break
    fi
    sleep 0.05
done
if [[ ! -s $scratch/display ]]; then
    echo "on-display.sh: Xvfb did not start:" >&2
    cat "$scratch/log" >&2
    exit 125
fi

display=:$(head -n 1 "$scratch/display")
xauth -q -f "$scratch/client" add "$display" . "$cookie"

status=0
DISPLAY=$display XAUTHORITY=$scratch/client "$@" || status=$?
exit "$status"
