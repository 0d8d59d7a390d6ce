#!/bin/sh
# Launches the menu entry as the desktop does (gio reads the entry and runs its Exec line), with
# a stand-in for the program that notes where it was started, in a fresh home: the program
# must run in ~/Vantrel, which the launch creates.
# Usage: desktop_launch_check.sh ENTRY
set -eu
entry=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/home"
printf '#!/bin/sh\npwd > "$HOME/started-in"\n' > "$scratch/bin/vantrel-bootloader"
chmod +x "$scratch/bin/vantrel-bootloader"
HOME=$scratch/home PATH=$scratch/bin:$PATH gio launch "$entry"
# The launcher does not wait for the program.
for _ in $(seq 100); do
    [ -s "$scratch/home/started-in" ] && break
    sleep 0.1
done
started=$(cat "$scratch/home/started-in" 2>/dev/null || echo "nowhere")
if [ "$started" != "$scratch/home/Vantrel" ]; then
    echo "started in $started, not in $scratch/home/Vantrel" >&2
    exit 1
fi
