#!/usr/bin/env bash
# Pictures of the Windows program's window for people to look at, as Wine draws it on Xvfb:
# build-windows/screenshots/ready.png (the window at rest), about.png (Help, ...About),
# loading.png (a load under way, against the simulated instrument on COM1), completed.png (the
# box at the end of that load), station.png (the station's window with four ports under way,
# from a made-up model) and station-close.png (the question its close puts while loads run). The twin of tools/screenshots.sh, which takes the Linux windows.
# window_probe (tests/platform/win32) starts the program, drives it and saves the pictures;
# vantrel-station-screenshot shows the station's window and saves its picture.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

# The Windows program and the probe; the simulator from the Linux build.
cmake --preset windows >/dev/null
cmake --build --preset windows --target vantrel-bootloader window_probe vantrel-station-screenshot \
    -- "$@"
cmake --preset default >/dev/null
cmake --build --preset default --target vantrel-sim -- "$@"

root=$(pwd)
out=$root/build-windows/screenshots
mkdir -p "$out"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-windows-screenshots.XXXXXX")
sim=
trap '[[ -z $sim ]] || kill "$sim" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$scratch"' EXIT

# The demo firmware tree, its ALLK6M set of revision 02 loaded at ten times the line's rate.
build/tools/sim/vantrel-sim --write-demo-tree "$scratch/tree" >/dev/null
files=()
for name in NV_PROG MORVNK6M SIGPROC1 GATEARR INIT RF_A1B2 KDX00001; do
    files+=("Revision02/$name.AXF")
done
mkdir "$scratch/ports"
(cd "$scratch/tree" &&
    exec "$root/build/tools/sim/vantrel-sim" --port-dir "$scratch/ports" --com 1 --handshake D7 \
        --pace 10 --once "${files[@]}" >/dev/null 2>&1) &
sim=$!
for _ in $(seq 50); do
    [[ -e $scratch/ports/com1 ]] && break
    sleep 0.1
done

# Wine reads the paths as Windows paths: Z: is the root of the file system.
cd "$scratch/tree"
VANTREL_PORT_DIR=$scratch/ports "$root/tools/windows/on-display.sh" \
    "$root/tools/windows/wine-run.sh" "$root/build-windows/tests/windows/platform/win32/window_probe.exe" \
    pictures "Z:$out" "Z:$root/build-windows/vantrel-bootloader.exe" Q2 1 ALLK6M
cd "$root"
tools/windows/on-display.sh tools/windows/wine-run.sh \
    build-windows/tools/windows/station_screenshot/vantrel-station-screenshot.exe \
    "Z:$out/station.png" "Z:$out/station-close.png"
echo "$out/station.png"
echo "$out/station-close.png"
