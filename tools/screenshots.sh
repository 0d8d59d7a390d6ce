#!/usr/bin/env bash
# Pictures of the main window for people to look at: starts the real window under Xvfb and
# saves build/screenshots/ready.png and build/screenshots/writing.png, and the About box as
# build/screenshots/about.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j 2 --target vantrel-ui-screenshot vantrel-about-screenshot

out=build/screenshots
mkdir -p "$out"
for state in ready writing; do
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
        build/tools/screenshot/vantrel-ui-screenshot "$state" "$out/$state.png"
    echo "$out/$state.png"
done
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    build/tools/screenshot/vantrel-about-screenshot "$out/about.png"
echo "$out/about.png"
