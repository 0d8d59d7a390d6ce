#!/usr/bin/env bash
# A picture of the station's Win32 window for people to look at: cross-builds
# vantrel-station-screenshot.exe, runs it under Wine on an X server of its own (on-display.sh),
# and saves build-windows/screenshots/station.png (the window with four ports under way, from a
# made-up model).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/ensure-packages.sh
ensure_packages cmake ninja-build nlohmann-json3-dev "${WINDOWS_PACKAGES[@]}"
cmake --preset windows >/dev/null
cmake --build --preset windows --target vantrel-station-screenshot -- "$@"

out=build-windows/screenshots
mkdir -p "$out"
# Wine writes the file through its own drive Z:, which is the root of this file system.
tools/windows/on-display.sh tools/windows/wine-run.sh \
    build-windows/tools/windows/station_screenshot/vantrel-station-screenshot.exe \
    "Z:$(pwd)/$out/station.png"
echo "$out/station.png"
