#!/bin/sh
# Builds the benchmarks (the preset bench: Release, in build-bench), runs them and prints one table of figures
# with the aim of each; the Windows program's load under Wine when tools/windows/build.sh has made it.
# Figures only: nothing here fails, whatever the numbers.
# Usage: bench/run.sh
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"

(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null) ||
    { echo "bench: the build failed"; exit 0; }

startup=$(QT_QPA_PLATFORM=offscreen "$build/bench/startup_benchmark" 2>/dev/null)
load=$("$build/bench/load_benchmark" 2>&1)
poll=$("$build/bench/poll_benchmark" 2>/dev/null)
station=$("$build/bench/station_benchmark" 2>&1)
# The Windows program under Wine, when tools/windows/build.sh has made it.
if [ -f "$root/build-windows/vantrel-bootloader.exe" ]; then
    windows=$("$build/bench/windows_load_benchmark" 2>&1)
else
    windows="no build-windows/vantrel-bootloader.exe: tools/windows/build.sh makes it"
fi
echo "$startup"; echo "$load"; echo "$poll"; echo "$station"; echo "$windows"; echo

# The figure that follows `label` on the first line holding it.
figure() { printf '%s\n' "$1" | sed -n "s/.*$2 *\([-0-9.]*\).*/\1/p" | head -n 1; }

shown=$(figure "$startup" "start-up to window shown")
memory=$(figure "$startup" "peak memory")
throughput=$(figure "$load" "ratio (plain \/ SendImage)")
paced=$(figure "$load" "ratio (load \/ minimum)")
cpu=$(figure "$load" "wall:")
poll_us=$(figure "$poll" "),")
station_ratio=$(figure "$station" "ratio (station \/ one load)")
station_cpu=$(figure "$station" "wall:")
station_memory=$(figure "$station" "peak memory")
windows_ratio=$(figure "$windows" "ratio under Wine (load \/ minimum)")

row() { printf '%-44s %12s   %s\n' "$1" "$2" "$3"; }
row "figure" "value" "aim"
row "start-up to window shown (offscreen)" "${shown:-?} ms" "under 300 ms"
row "peak memory at window shown" "${memory:-?} MB" "under 60 MB"
row "image throughput / plain write loop" "${throughput:-?}" "ratio at least 0.8"
row "paced ALLK6M fast load / line-time minimum" "${paced:-?}" "within 1 % (at most 1.01)"
row "worker CPU time / load wall time" "${cpu:-?} %" "under 2 % of a core"
row "monitor poll (timer 2, running load)" "${poll_us:-?} us" "figure only (5 polls a second)"
row "8 paced loads side by side / one alone" "${station_ratio:-?}" "at most 1.02"
row "station CPU time / wall time (8 loads)" "${station_cpu:-?} %" "under 3 % of a core"
row "station peak memory (8 loads)" "${station_memory:-?} MB" "under 80 MB"
row "paced ALLK6M under Wine / line-time minimum" "${windows_ratio:-?}" "at most 1.02"
exit 0
