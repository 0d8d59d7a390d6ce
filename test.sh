#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test, in three stages whose
# builds, labels and settings are the presets of CMakePresets.json:
#   default  the main build (optimised as the package, no debug information): every test
#   asan     AddressSanitizer with UndefinedBehaviorSanitizer, leak detection included: every
#            test but the soak test (it measures the memory that the sanitizer's quarantine
#            holds on to) and the include check (it compiles nothing)
#   tsan     ThreadSanitizer: the test programs labelled tsan (the job, link, load and sequence
#            tests, the dialog framework, the headless window and job monitor, the station's
#            loads side by side)
# The sanitizer stages build only the programs their tests run. Each configuration gives every
# setting that it depends on, whatever an earlier one left in the cache; a stage whose labels
# match no test fails. A compiler cache is used when the machine has one.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
for stage in default asan tsan; do
    start=$SECONDS
    cmake --preset "$stage" >/dev/null
    cmake --build --preset "$stage"
    ctest --preset "$stage"
    echo "stage $stage: $((SECONDS - start)) s"
done
