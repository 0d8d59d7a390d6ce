#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test, in four stages whose
# builds, labels and settings are the presets of CMakePresets.json:
#   default  the main build (optimised as the package, no debug information): every test but
#            those of the Windows programs
#   asan     AddressSanitizer with UndefinedBehaviorSanitizer, leak detection included:
#            every test but the soak test (it measures the memory that the sanitizer's
#            quarantine holds on to), the include check (it compiles nothing) and the Windows ones
#   tsan     ThreadSanitizer: the test programs labelled tsan (the job, link, load and
#            sequence tests, the dialog framework, the headless window and job monitor, the
#            station's loads side by side)
#   windows  the Windows build, cross-built: its unit tests under Wine, and its programs under
#            Wine against the simulated instrument (tests of the default build labelled windows).
#            Wine runs only inside a private mount namespace in which /dev/ttyS* is /dev/null
#            (tools/windows/wine-run.sh); where none can be made, the stage says so and is left out.
# The sanitizer stages build only the programs their tests run. Each configuration gives every
# setting that it depends on, whatever an earlier one left in the cache; a stage whose labels
# match no test fails. A compiler cache is used when the machine has one.
#
# The tests mostly wait on lines and clocks, so while the default stage's tests run, the later
# stages build one after the other beside them, at the lowest priority: the tests keep the
# processor whenever they want it. A stage's build output is shown when its turn comes.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure-packages.sh
stages=(default asan tsan windows)
if ! unshare --mount true 2>/dev/null && ! unshare --user --map-root-user --mount true 2>/dev/null; then
    echo "No private mount namespace can be made here: the Windows stage is left out, as Wine" \
         "must not see this machine's /dev/ttyS*" >&2
    stages=(default asan tsan)
fi
packages=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
[[ " ${stages[*]} " == *" windows "* ]] && packages+=("${WINDOWS_PACKAGES[@]}")
ensure_packages "${packages[@]}"

# Two tests per core at once: run one at a time, a stage's tests keep a core busy for a seventh
# (under AddressSanitizer a third) of their time, waiting on lines and clocks; three per core
# starved the tests that keep real time.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$((2 * $(nproc)))}

build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}

# The background builds are a process group of their own, ended with the script.
set -m
builder=
logs=$(mktemp -d)
trap '[ -z "$builder" ] || kill -- "-$builder" 2>/dev/null || true; rm -rf "$logs"' EXIT

begin=$SECONDS
start=$SECONDS
build default
echo "default build: $((SECONDS - start)) s"
(
    renice -n 19 -p "$BASHPID" >/dev/null
    for stage in "${stages[@]:1}"; do
        start=$SECONDS
        status=0
        build "$stage" >"$logs/$stage.log" 2>&1 || status=$?
        if [ "$stage" = windows ] && [ "$status" -eq 0 ]; then
            # The Wine prefix that every run of the stage copies.
            tools/windows/wine-run.sh --prepare >>"$logs/$stage.log" 2>&1 || status=$?
        fi
        echo "$stage build: $((SECONDS - start)) s, in the background" >>"$logs/$stage.log"
        echo "$status" >"$logs/$stage.status"
        [ "$status" -eq 0 ] || exit
    done
) &
builder=$!

# Waits for the background build of a stage and shows its output; fails as it failed.
await_build() {
    while [ ! -f "$logs/$1.status" ]; do
        if ! kill -0 "$builder" 2>/dev/null && [ ! -f "$logs/$1.status" ]; then
            echo "the build of the $1 stage did not finish" >&2
            exit 1
        fi
        sleep 1
    done
    cat "$logs/$1.log"
    local status
    status=$(cat "$logs/$1.status")
    [ "$status" -eq 0 ] || exit "$status"
}

for stage in "${stages[@]}"; do
    [ "$stage" = default ] || await_build "$stage"
    start=$SECONDS
    ctest --preset "$stage"
    [ "$stage" != windows ] || ctest --preset windows-e2e
    echo "$stage tests: $((SECONDS - start)) s"
done
builder=
echo "all stages: $((SECONDS - begin)) s"
