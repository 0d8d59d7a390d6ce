#!/usr/bin/env bash
# Builds the Debian package build-package/vantrel-bootloader_<version>_amd64.deb from the
# install rules (the programs, their manual pages, the menu entry and the icons) and checks it
# with lintian: an error fails. Installs the Debian packages it needs, as run.sh and test.sh do.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

# The changelog's date is the last commit's, so that the same tree gives the same package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit_time=$(git log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH=$commit_time
fi

cmake --preset package >/dev/null
cmake --build --preset package
rm -f build-package/*.deb
(cd build-package && cpack)

deb=$(echo build-package/vantrel-bootloader_*_amd64.deb)
lintian --fail-on error "$deb"
echo "Built $deb; install it with: sudo apt install ./$deb" >&2
