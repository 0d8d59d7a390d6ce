#!/usr/bin/env bash
# tools/windows/wine-run.sh keeps Wine away from this machine's serial devices: Wine starts only
# inside a mount namespace whose /dev holds no serial device, with COM ports mapped from the port
# directory's pseudo-terminals alone, and never on a prefix with a link to a serial device. A run
# writes only in its own copy of the pristine prefix, and a step of the script that fails says so.
# Wine here is a stand-in that records what it would have seen, so no Windows program runs.
set -euo pipefail
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# A copy of the script in a checkout of its own, with no console guard of the machine beside it:
# what is tested is the script's own namespace and checks.
mkdir -p "$root/checkout/tools/windows"
cp "$1" "$root/checkout/tools/windows/wine-run.sh"
wine_run=$root/checkout/tools/windows/wine-run.sh
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The stand-ins: the Wine loader records its view of the machine; its server does nothing.
mkdir -p "$root/bin"
cat >"$root/bin/wine" <<'STUB'
#!/usr/bin/env bash
{
    ls -d /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* 2>/dev/null
    [[ -e /dev/null && -d /dev/pts ]] && echo "null and pts"
    for link in "$WINEPREFIX"/dosdevices/com*; do
        [[ -L $link ]] && echo "${link##*/} $(readlink "$link")"
    done
    sed -n '/^\[Software\\\\Wine\\\\Ports\]/,/^$/p' "$WINEPREFIX/system.reg"
} >"$WINE_RUN_TEST_LOG"
# As Wine does, it rewrites its registry and its .ini files in place.
for file in "$WINEPREFIX/userdef.reg" "$WINEPREFIX/drive_c/windows/win.ini"; do
    [[ ! -f $file ]] || echo "written by a run" >>"$file"
done
exit 7
STUB
printf '#!/bin/sh\nexit 0\n' >"$root/bin/wineserver"
chmod +x "$root/bin/wine" "$root/bin/wineserver"
echo 'MZ' >"$root/program.exe"

# A pristine prefix as wineboot leaves it: its own COM1 link to the console, which the script
# replaces, and a Ports key.
make_prefix() {
    rm -rf "$root/prefix"
    mkdir -p "$root/prefix/dosdevices"
    ln -s /dev/ttyS0 "$root/prefix/dosdevices/com1"
    ln -s ../drive_c "$root/prefix/dosdevices/c:"
    printf '[Software\\\\Wine\\\\Ports] 1\n#time=1\n\n[Software\\\\Wine\\\\Other] 1\n' \
        >"$root/prefix/system.reg"
    echo "pristine" >"$root/prefix/userdef.reg"
    mkdir -p "$root/prefix/drive_c/windows"
    echo "pristine" >"$root/prefix/drive_c/windows/win.ini"
}

run() {
    rm -f "$root/log"
    status=0
    output=$(PATH="$root/bin:$PATH" VANTREL_WINE_PREFIX="$root/prefix" WINE_RUN_TEST_LOG="$root/log" \
        VANTREL_PORT_DIR="$root/ports" "$wine_run" "$root/program.exe" 2>&1) || status=$?
}

# 1. A port directory whose COM1 leads to the console: COM1 maps to nothing, no serial device
#    is there where Wine runs, no COM port is in its registry, and Wine's status comes back.
make_prefix
mkdir -p "$root/ports"
ln -s /dev/ttyS0 "$root/ports/com1"
run
[[ $status == 7 ]] || fail "Wine's own status 7 came back as $status: $output"
[[ $output == *"COM1 is not mapped: $root/ports/com1 leads to /dev/ttyS0, not a pseudo-terminal"* ]] ||
    fail "no word that COM1 is not mapped: $output"
if [[ -f $root/log ]]; then
    grep -q '^/dev/tty' "$root/log" && fail "Wine saw serial devices: $(grep '^/dev/tty' "$root/log")"
    grep -qx 'null and pts' "$root/log" || fail "Wine saw no /dev/null or /dev/pts: $(cat "$root/log")"
    grep -q '^com' "$root/log" && fail "Wine saw COM links: $(grep '^com' "$root/log")"
    grep -q '^"COM' "$root/log" && fail "COM ports in Wine's registry: $(grep '^"COM' "$root/log")"
    grep -q 'Wine.*Ports' "$root/log" || fail "no Ports key in Wine's registry: $(cat "$root/log")"
else
    fail "Wine did not start: $output"
fi
rm -rf "$root/ports"

# 2. A prefix with another device link to a serial device: refused before Wine starts.
make_prefix
ln -s /dev/ttyS0 "$root/prefix/dosdevices/lpt1"
run
[[ $status == 125 ]] || fail "a planted link ran with status $status: $output"
[[ $output == *"lpt1 leads to /dev/ttyS0: refusing to run Wine"* ]] || fail "no refusal: $output"
[[ ! -f $root/log ]] || fail "Wine started on a prefix with a link to /dev/ttyS0"

# 3. What a run writes stays in its own prefix: the pristine prefix that every run copies is the
#    same afterwards, though Wine rewrites its files in place.
make_prefix
run
for file in userdef.reg drive_c/windows/win.ini; do
    [[ $(cat "$root/prefix/$file") == pristine ]] ||
        fail "a run rewrote the pristine prefix's $file: $(cat "$root/prefix/$file")"
done

# 4. A step of the script that fails says so in one line: here the prefix has no registry.
make_prefix
rm "$root/prefix/system.reg"
run
[[ $status != 0 ]] || fail "a prefix without a registry ran with status 0"
[[ $output == *"wine-run.sh: line "*" failed with status "* ]] || fail "no line says what failed: $output"
[[ ! -f $root/log ]] || fail "Wine started on a prefix without a registry"

# 5. No private mount namespace to be had: refused before Wine starts.
make_prefix
printf '#!/bin/sh\nexit 1\n' >"$root/bin/unshare"
chmod +x "$root/bin/unshare"
run
rm "$root/bin/unshare"
[[ $status == 125 ]] || fail "without a namespace it ran with status $status: $output"
[[ $output == *"no private mount namespace"*"refusing to run Wine"* ]] || fail "no refusal: $output"
[[ ! -f $root/log ]] || fail "Wine started without a namespace"

[[ $failures == 0 ]] && echo "wine-run.sh: every case held"
exit "$failures"
