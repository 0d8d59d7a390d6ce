#!/usr/bin/env bash
# Pictures of the main window for people to look at: starts the real window under Xvfb and
# saves build/screenshots/ready.png and build/screenshots/writing.png, the port list dropped
# down with simulated instruments linked as COM1 and COM7 as build/screenshots/ports.png, the
# About box as build/screenshots/about.png, and the station's window with four ports under way
# (a made-up model) as build/screenshots/station.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth

# The tests' main build (the preset default), of which only these programs.
cmake --preset default >/dev/null
cmake --build --preset screenshots

out=build/screenshots
mkdir -p "$out"
for state in ready writing; do
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
        build/tools/screenshot/vantrel-ui-screenshot "$state" "$out/$state.png"
    echo "$out/$state.png"
done
ports=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-ports.XXXXXX")
sims=()
trap 'kill "${sims[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$ports"' EXIT
for com in 1 7; do
    build/tools/sim/vantrel-sim --port-dir "$ports" --com "$com" >/dev/null 2>&1 &
    sims+=($!)
done
for _ in $(seq 50); do
    [ -e "$ports/com1" ] && [ -e "$ports/com7" ] && break
    sleep 0.1
done
VANTREL_PORT_DIR=$ports QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    build/tools/screenshot/vantrel-ui-screenshot ports "$out/ports.png"
echo "$out/ports.png"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    build/tools/screenshot/vantrel-about-screenshot "$out/about.png"
echo "$out/about.png"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    build/tools/screenshot/vantrel-station-screenshot "$out/station.png"
echo "$out/station.png"
