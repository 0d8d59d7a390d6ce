#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test: the main build; every
# test again under AddressSanitizer with UndefinedBehaviorSanitizer, leak detection included;
# the job, link, sequence, station and headless window tests (the job monitor with real workers,
# loads side by side) again under ThreadSanitizer. Every stage gives each setting that it depends on, whatever an earlier
# configuration left in its cache, and a stage that finds no test fails.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)

# The main build is optimised as the package's, without its debug information: that would add
# a third to the time the tests take to compile, and the sanitizer stages carry line tables.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DBUILD_TESTING=ON \
    -DVANTREL_SANITIZE= -DVANTREL_WERROR=ON -DVANTREL_FUZZ=OFF >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE= -DBUILD_TESTING=ON \
    -DVANTREL_SANITIZE=address -DVANTREL_WERROR=ON -DVANTREL_FUZZ=OFF >/dev/null
cmake --build build-asan -j "$jobs"
# The soak test stays out: it measures the memory that AddressSanitizer's quarantine holds on
# to, and it has run in the normal stage.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" -LE '^soak$'

# The Qt widget tests (label qt) stay out: Qt's own threads are not instrumented.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE= -DBUILD_TESTING=ON \
    -DVANTREL_SANITIZE=thread -DVANTREL_WERROR=ON -DVANTREL_FUZZ=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target job_tests link_tests link_sim_tests \
    vantrel_file_finder_tests vantrel_firmware_catalogue_tests load_sequence_tests dialog_tests ui_tests ui_load_tests \
    station_load_tests
TSAN_OPTIONS="halt_on_error=1" \
    ctest --test-dir build-tsan -L '^(job|link|sequence|ui|station)$' --output-on-failure --no-tests=error \
    -j "$jobs"
