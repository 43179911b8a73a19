#!/usr/bin/env bash
# Builds the program and runs it on a simulated LAN (see scripts/demo-lan.sh) on your
# display. Needs root for the network namespaces; the program itself runs as the user
# who called sudo. Everything is removed when the program ends, and on every other exit.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
    echo "demo: run me with sudo: the simulated LAN needs network namespaces" >&2
    exit 1
fi

# The display first: without one, building would be time lost.
user=${SUDO_USER:-root}
as_user=()
if [ "$user" != root ]; then
    # The user's own display session, reached through its socket paths.
    as_user=(runuser -u "$user" -- env "DISPLAY=${DISPLAY:-}" "WAYLAND_DISPLAY=${WAYLAND_DISPLAY:-}"
             "XAUTHORITY=${XAUTHORITY:-$(getent passwd "$user" | cut -d: -f6)/.Xauthority}"
             "XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/run/user/$(id -u "$user")}")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display found (DISPLAY/WAYLAND_DISPLAY); use sudo -E, or run scripts/screenshots.sh for a headless run" >&2
    exit 1
fi
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    socket=$WAYLAND_DISPLAY
    [[ $socket == /* ]] || socket="${XDG_RUNTIME_DIR:-/run/user/$(id -u "$user")}/$socket"
    if [ ! -S "$socket" ]; then
        echo "demo: the Wayland display $WAYLAND_DISPLAY has no socket at $socket" >&2
        exit 1
    fi
elif command -v xdpyinfo >/dev/null; then
    if ! why=$(timeout 10 "${as_user[@]}" xdpyinfo 2>&1 >/dev/null); then
        echo "demo: cannot open the display $DISPLAY as $user: ${why:-no answer within 10 s}" >&2
        exit 1
    fi
fi

bash scripts/install-deps.sh
bash scripts/build.sh dev
build=$PWD/build/dev
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
source scripts/demo-lan.sh
demo_lan_make "$work"
demo_lan_servers "$build"
echo "demo: devices answer from 10.99.0.1-5 and take the address Set IP gives them (AP-Lab refuses);" \
     "uploads to those five addresses land in $work/tftp, one file each (10.99.0.1.bin ...);" \
     "corvane-apsim logs to $work/apsim.log"

ip netns exec "$NETLAN_HOST" "${as_user[@]}" "$build/bin/corvane-ap-utility"
