#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 (the preset windows): build-windows/
# vantrel-bootloader.exe (the window), vantrel-bootloader.com (its console face) and
# vantrel-station.exe, each one static file with its version block; and what is handed out:
# the installer vantrel-bootloader-<version>-setup.exe (tools/windows/installer.nsi) and the
# portable vantrel-bootloader-<version>-windows-x64.zip. Installs the Debian packages it needs
# first. Arguments go to the build tool (e.g. -j2).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/ensure-packages.sh
ensure_packages cmake ninja-build nlohmann-json3-dev "${WINDOWS_PACKAGES[@]}"
cmake --preset windows >/dev/null
cmake --build --preset windows --target vantrel-installer vantrel-portable-zip -- "$@"
version=$(sed -n 's/^project(vantrel-bootloader VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for file in build-windows/vantrel-bootloader.exe build-windows/vantrel-bootloader.com \
    build-windows/vantrel-station.exe build-windows/vantrel-bootloader-"$version"-setup.exe \
    build-windows/vantrel-bootloader-"$version"-windows-x64.zip; do
    echo "$file: $(stat -c %s "$file") bytes"
done
