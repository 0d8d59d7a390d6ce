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

# A cookie for any display number (the address family "wild"), since the number is not known yet.
touch "$scratch/one" "$scratch/auth"
xauth -q -f "$scratch/one" add :0 . "$(mcookie)"
xauth -q -f "$scratch/one" nlist | sed 's/^..../ffff/' | xauth -q -f "$scratch/auth" nmerge -

Xvfb -displayfd 3 -auth "$scratch/auth" -nolisten tcp -screen 0 1024x768x24 -dpi 96 \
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

status=0
DISPLAY=:$(head -n 1 "$scratch/display") XAUTHORITY=$scratch/auth "$@" || status=$?
exit "$status"
