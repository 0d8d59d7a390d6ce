#!/usr/bin/env bash
# Without arguments: builds and runs the simulated instrument's self-check.
# With arguments: builds and runs the simulated instrument with them.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j "$(nproc)" --target vantrel-sim

if [ $# -eq 0 ]; then
    exec build/tools/sim/vantrel-sim --self-check
fi
exec build/tools/sim/vantrel-sim "$@"
