#!/bin/sh
# Builds the libFuzzer targets with clang in build-fuzz and runs each for SECONDS (default 600),
# one after the other, keeping each target's corpus in build-fuzz/corpus/<target>. Naming
# targets runs only those.
# Usage: tests/fuzz/run.sh [SECONDS [TARGET...]]
set -eu
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-command_line_fuzzer catalogue_fuzzer worker_fuzzer elf_section_fuzzer version_block_fuzzer station_arguments_fuzzer}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-fuzz"

# The preset fuzz: clang, every library instrumented for coverage.
cd "$root"
cmake --preset fuzz
cmake --build --preset fuzz --target $targets

status=0
for target in $targets; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target/"
    mkdir -p "$corpus" "$artifacts"
    echo "== $target for $seconds s"
    # The headless window needs no display. A run under `nice -n 19` on a busy machine can stall
    # for seconds, so only an input that takes a minute counts as a hang.
    if ! VANTREL_HEADLESS=1 "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=512 \
            -timeout=60 -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus"; then
        echo "== $target found a crash: see $artifacts"
        status=1
    fi
    echo "== $target corpus: $(ls "$corpus" | wc -l) inputs"
done
exit $status
