#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of its own that goes with the run, and ends with
# the program's exit status (255 for -1); a program that Wine cannot start is a failure.
# Usage: tools/windows/wine-run.sh PROGRAM.exe [ARGS...]
#        tools/windows/wine-run.sh --prepare   (makes the pristine prefix, if missing, and ends)
#
# Wine maps COM ports to /dev/ttyS* by itself, and on the machines this runs on /dev/ttyS0 is the
# system console. So every run is inside a private mount namespace whose /dev holds only what
# Wine needs (null, zero, random, urandom, full, tty, ptmx, pts, shm, mqueue): no serial device
# at all, so that Wine registers no COM port of its own and a COM number that is not mapped is
# missing, as on Windows. The script checks that no serial device is left, and refuses to run
# where it cannot make such a namespace (status 125). COM port N maps to the entry comN of
# $VANTREL_PORT_DIR when that leads to a pseudo-terminal; every other COM number is missing.
#
# The environment passes through, VANTREL_HEADLESS and the working directory with it. The first
# run makes a pristine prefix (about 20 s), in $VANTREL_WINE_PREFIX or else
# ~/.cache/vantrel-bootloader/wine-prefix; each run uses a copy of it whose large files, which
# Wine only reads, are links to the pristine prefix's.
#
# Whatever the script refuses or fails at, it says in one line on standard error.
set -Eeuo pipefail
trap 'echo "wine-run.sh: line $LINENO: \`$BASH_COMMAND\` failed with status $?" >&2' ERR

refuse() {
    echo "wine-run.sh: $*: refusing to run Wine" >&2
    exit 125
}

# The namespace: entered by running this script again inside it, where /dev is replaced. Where
# the machine has its own console guard (../shared/tools/no-console beside the checkout, which
# hides /dev/ttyS* in a namespace of its own), the script runs inside that first; its own
# namespace, nested in it, is the one Wine runs in either way.
if [[ ${VANTREL_WINE_NAMESPACE:-} != 1 ]]; then
    guard=$(cd "$(dirname "$0")/../.." && pwd)/../shared/tools/no-console
    if [[ ${VANTREL_WINE_GUARDED:-} != 1 && -x $guard ]]; then
        exec "$guard" env VANTREL_WINE_GUARDED=1 "$0" "$@"
    fi
    if [[ $(id -u) == 0 ]] && unshare --mount true 2>/dev/null; then
        exec unshare --mount --propagation private env VANTREL_WINE_NAMESPACE=1 "$0" "$@"
    fi
    if unshare --user --map-root-user --mount true 2>/dev/null; then
        exec unshare --user --map-root-user --mount --propagation private \
            env VANTREL_WINE_NAMESPACE=1 "$0" "$@"
    fi
    refuse "no private mount namespace can be made here, to keep /dev/ttyS* from Wine"
fi
if [[ ${VANTREL_WINE_DEVICES:-} != private ]]; then
    real=$(mktemp -d)
    mount --rbind /dev "$real" && mount -t tmpfs -o mode=755 vantrel-wine-dev /dev ||
        refuse "no /dev of its own can be mounted in this namespace"
    for node in null zero full random urandom tty ptmx; do
        [[ -e $real/$node ]] || continue
        touch "/dev/$node"
        mount --bind "$real/$node" "/dev/$node"
    done
    for folder in pts shm mqueue; do
        [[ -d $real/$folder ]] || continue
        mkdir "/dev/$folder"
        mount --rbind "$real/$folder" "/dev/$folder"
    done
    ln -s /proc/self/fd /dev/fd
    ln -s /proc/self/fd/0 /dev/stdin
    ln -s /proc/self/fd/1 /dev/stdout
    ln -s /proc/self/fd/2 /dev/stderr
    umount -l "$real"
    rmdir "$real"
    export VANTREL_WINE_DEVICES=private
fi
for device in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    [[ ! -e $device ]] || refuse "$device is still there in this namespace"
done

[[ $# -ge 1 ]] || { echo "usage: wine-run.sh PROGRAM.exe [ARGS...] | --prepare" >&2; exit 2; }
[[ $1 == --prepare || -f $1 ]] || { echo "wine-run.sh: no program $1" >&2; exit 2; }

export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or HTML engine to install; and no menu entries or file types of the host's desktop
# for the shortcuts that an installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
pristine=${VANTREL_WINE_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vantrel-bootloader/wine-prefix}

# The COM ports of a prefix's registry: those mapped, each to its device. (A number given any
# value, even "", opens under Wine, so the others have none.)
ports_key() {
    local number
    printf '[Software\\\\Wine\\\\Ports] 0\n'
    for number in "${!mapped[@]}"; do printf '"COM%s"="%s"\n' "$number" "${mapped[$number]}"; done
    printf '\n'
}

# Writes the Ports key into the registry file $1 in place of the one there, as a new file: the
# prefix's files are links to the pristine prefix's.
write_ports() {
    local registry=$1
    PORTS=$(ports_key) awk '
        /^\[Software\\\\Wine\\\\Ports\]/ { print ENVIRON["PORTS"]; skip = 1; next }
        skip && /^\[/ { skip = 0 }
        !skip' "$registry" >"$registry.new"
    mv "$registry.new" "$registry"
}

# Removes every COM link of a prefix's device folder; links the mapped ones.
link_ports() {
    local dosdevices=$1 number
    rm -f "$dosdevices"/com[0-9]*
    for number in "${!mapped[@]}"; do ln -s "${mapped[$number]}" "$dosdevices/com$number"; done
}

# Refuses a prefix whose device folder leads anywhere near a real serial device.
check_links() {
    local link target
    for link in "$1"/dosdevices/*; do
        [[ -L $link ]] || continue
        target=$(readlink -f "$link" || true)
        case $target in
            /dev/ttyS* | /dev/ttyUSB* | /dev/ttyACM*) refuse "$link leads to $target" ;;
        esac
    done
}

declare -A mapped=()
make_pristine() {
    local new
    new=$(mktemp -d "$pristine.new.XXXXXX")
    WINEPREFIX=$new wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX=$new wineserver -w
    [[ -f $new/system.reg ]] || refuse "wineboot made no prefix in $new"
    write_ports "$new/system.reg"
    link_ports "$new/dosdevices"
    check_links "$new"
    mv -T "$new" "$pristine"
}
mkdir -p "$(dirname "$pristine")"
(
    flock 9
    [[ -d $pristine ]] || make_pristine
) 9>"$pristine.lock"
[[ $1 != --prepare ]] || exit 0

# The ports of this run: comN of the port directory, when it leads to a pseudo-terminal, which
# is put in raw mode before Wine opens it (else a 0x03 byte on the line would be a signal to the
# process that takes it as its terminal).
if [[ -n ${VANTREL_PORT_DIR:-} && -d $VANTREL_PORT_DIR ]]; then
    for entry in "$VANTREL_PORT_DIR"/com[0-9]*; do
        [[ -L $entry || -e $entry ]] || continue
        number=${entry##*/com}
        [[ $number =~ ^[1-9][0-9]*$ && $number -le 256 ]] || continue
        device=$(readlink -f "$entry" || true)
        case $device in
            /dev/pts/[0-9]*) ;;
            *) echo "wine-run.sh: COM$number is not mapped: $entry leads to ${device:-nowhere}," \
                    "not a pseudo-terminal" >&2
               continue ;;
        esac
        stty -F "$device" raw -echo 2>/dev/null || true
        mapped[$number]=$device
    done
fi

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-wine.XXXXXX")
server=
# The prefix goes once its server has ended: a server still saving its registry into a prefix
# being removed would leave half of it behind.
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    if [[ -n $server ]]; then
        for _ in {1..50}; do
            kill -0 "$server" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$prefix" || echo "wine-run.sh: the prefix $prefix could not be removed" >&2
}
trap cleanup EXIT
# Wine rewrites its registry files and its own small files in place, so those are copies: through
# a link, every run would rewrite the pristine prefix's file while other runs read it. The
# libraries and programs of drive_c, which Wine only reads, are links.
cp -al "$pristine/." "$prefix"
while IFS= read -r -d '' file; do
    cp --remove-destination -p "$pristine/${file#"$prefix"/}" "$file"
done < <(find "$prefix" -maxdepth 1 -type f -print0; find "$prefix/drive_c" -type f -iname '*.ini' -print0)
write_ports "$prefix/system.reg"
# No window manager runs on the displays these programs see (Xvfb): Wine draws and places the
# windows itself, rather than waiting for a manager that never answers (two seconds each time a
# window is hidden).
if [[ -f $prefix/user.reg ]]; then
    printf '\n[Software\\\\Wine\\\\X11 Driver]\n"Managed"="N"\n' |
        cat "$prefix/user.reg" - >"$prefix/user.reg.new"
    mv "$prefix/user.reg.new" "$prefix/user.reg"
fi
link_ports "$prefix/dosdevices"
check_links "$prefix"

# The prefix's server, in this session rather than one of its own (as it makes when it starts
# itself): a process that leads a session without a terminal takes the first terminal it opens
# as its own, and the pty of a COM port would then signal it (SIGHUP when the other end closes).
WINEPREFIX=$prefix wineserver --foreground --persistent &
server=$!
status=0
WINEPREFIX=$prefix wine "$@" || status=$?
exit "$status"
