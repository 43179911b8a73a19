#!/usr/bin/env bash
# Builds the program and runs it on a simulated LAN (see scripts/demo-lan.sh) on your
# display. Needs root for the network namespaces; the program itself runs as the user
# who called sudo. Everything is removed when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
    echo "demo: run me with sudo: the simulated LAN needs network namespaces" >&2
    exit 1
fi
bash scripts/install-deps.sh
bash scripts/build.sh dev
build=$PWD/build/dev
work=$(mktemp -d /tmp/corvane-demo.XXXXXX)
source scripts/demo-lan.sh
demo_lan_up "$build" "$work"
trap 'netlan_cleanup; rm -rf "$work"' EXIT
echo "demo: devices answer from 10.99.0.1-5; uploaded firmware lands in $work/tftp; corvane-apsim logs to $work/apsim.log"

program=("$build/bin/corvane-ap-utility")
if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    # The user's own display session, reached through its socket paths.
    program=(runuser -u "$SUDO_USER" -- env "DISPLAY=${DISPLAY:-}" "WAYLAND_DISPLAY=${WAYLAND_DISPLAY:-}"
             "XAUTHORITY=${XAUTHORITY:-$(getent passwd "$SUDO_USER" | cut -d: -f6)/.Xauthority}"
             "XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/run/user/$(id -u "$SUDO_USER")}" "${program[@]}")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display found (DISPLAY/WAYLAND_DISPLAY); use sudo -E, or run scripts/screenshots.sh for a headless run" >&2
    exit 1
fi
ip netns exec "$NETLAN_HOST" "${program[@]}"
