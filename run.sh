#!/usr/bin/env bash
# Without arguments: the demo. Builds what is missing, writes the demo firmware tree into a
# temporary directory, starts the simulated instrument there as COM1 (hardware revision 02)
# and runs
#   vantrel-bootloader Q2 1 ALLK6M
# in that directory: in a window where there is a display, headless otherwise. Cleans up and
# ends with the program's exit status (0 once the load has completed).
# With arguments: builds and runs vantrel-bootloader with them.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)
source tools/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

# A build directory of its own (the preset run): test.sh's builds and this one never meet.
cmake --preset run >/dev/null
cmake --build --preset run

bootloader=$top/build-run/src/app/vantrel-bootloader
sim=$top/build-run/tools/sim/vantrel-sim

if [ $# -gt 0 ]; then
    exec "$bootloader" "$@"
fi

demo=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-demo.XXXXXX")
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$demo"
}
trap cleanup EXIT

"$sim" --write-demo-tree "$demo/tree" >/dev/null
export VANTREL_PORT_DIR=$demo/ports
mkdir -p "$VANTREL_PORT_DIR"
cd "$demo/tree"

# The files that ALLK6M on revision 02 sends, in the order it sends them: the loader, then the
# firmware. The wildcards match as the program's catalogue does (first name in byte order).
first() { LC_ALL=C compgen -G "$1" | LC_ALL=C sort | head -n 1; }
files=(Revision02/NV_PROG.AXF Revision02/MORVNK6M.AXF Revision02/SIGPROC1.AXF
       Revision02/GATEARR.AXF Revision02/INIT.AXF
       "$(first 'Revision02/RF_????.AXF')" "$(first 'Revision02/KDX?????.AXF')")

"$sim" --com 1 --handshake D7 --once --pace 3 "${files[@]}" >"$demo/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do
    [ -e "$VANTREL_PORT_DIR/com1" ] && break
    sleep 0.1
done
if [ ! -e "$VANTREL_PORT_DIR/com1" ]; then
    echo "run.sh: the simulated instrument did not start:" >&2
    cat "$demo/sim.log" >&2
    exit 1
fi

echo "Loading the demo firmware into the simulated instrument on COM1 ($VANTREL_PORT_DIR/com1)" >&2
status=0
"$bootloader" Q2 1 ALLK6M || status=$?
exit "$status"
