#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 (the preset windows): build-windows/
# vantrel-bootloader.exe and vantrel-station.exe, each one static file with its version block.
# Installs the Debian packages it needs first. Arguments go to the build tool (e.g. -j2).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/ensure-packages.sh
ensure_packages cmake ninja-build nlohmann-json3-dev "${WINDOWS_PACKAGES[@]}"
cmake --preset windows >/dev/null
cmake --build --preset windows --target vantrel-bootloader vantrel-station -- "$@"
for program in vantrel-bootloader vantrel-station; do
    echo "build-windows/$program.exe: $(stat -c %s "build-windows/$program.exe") bytes"
done
