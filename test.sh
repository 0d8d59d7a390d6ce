#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test: the main build,
# then the job and link tests again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-tsan -G Ninja -DVANTREL_SANITIZE=thread -DVANTREL_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target job_tests link_tests link_sim_tests
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan -L '^(job|link)$' --output-on-failure -j "$jobs"
