#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test, in three stages whose
# builds, labels and settings are the presets of CMakePresets.json:
#   default  the main build (optimised as the package, no debug information): every test
#   asan     AddressSanitizer with UndefinedBehaviorSanitizer, leak detection included:
#            every test but the soak test (it measures the memory that the sanitizer's
#            quarantine holds on to) and the include check (it compiles nothing)
#   tsan     ThreadSanitizer: the test programs labelled tsan (the job, link, load and
#            sequence tests, the dialog framework, the headless window and job monitor, the
#            station's loads side by side)
# The sanitizer stages build only the programs their tests run. Each configuration gives every
# setting that it depends on, whatever an earlier one left in the cache; a stage whose labels
# match no test fails. A compiler cache is used when the machine has one.
#
# The tests mostly wait on lines and clocks, so while a stage's tests run, the next stage builds
# beside them at the lowest priority: the tests keep the processor whenever they want it. Its
# output is shown when its turn comes.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# Two tests per core at once: run one at a time, a stage's tests keep a core busy for a seventh
# (under AddressSanitizer a third) of their time, waiting on lines and clocks; three per core
# starved the tests that keep real time.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$((2 * $(nproc)))}
stages=(default asan tsan)

build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}

# Each background build is a process group of its own, ended with the script.
set -m
builder=
log=$(mktemp)
trap '[ -z "$builder" ] || kill -- "-$builder" 2>/dev/null || true; rm -f "$log"' EXIT

begin=$SECONDS
start=$SECONDS
build default
echo "default build: $((SECONDS - start)) s"
for i in "${!stages[@]}"; do
    stage=${stages[i]}
    next=${stages[i + 1]:-}
    if [ -n "$next" ]; then
        build_start=$SECONDS
        (
            renice -n 19 -p "$BASHPID" >/dev/null
            build "$next"
            echo "$next build: $((SECONDS - build_start)) s, beside the $stage tests"
        ) >"$log" 2>&1 &
        builder=$!
    fi
    start=$SECONDS
    ctest --preset "$stage"
    echo "$stage tests: $((SECONDS - start)) s"
    if [ -n "$next" ]; then
        status=0
        wait "$builder" || status=$?
        builder=
        cat "$log"
        [ "$status" -eq 0 ] || exit "$status"
    fi
done
echo "all stages: $((SECONDS - begin)) s"
