#!/usr/bin/env bash
# Runs the built program under Xvfb (with a small window manager) inside the demo LAN
# and saves screenshots of what a user sees into docs/screenshots/ (or $1).
#   sudo bash scripts/screenshots.sh [OUT_DIR] [BUILD_DIR]
# Set CORVANE_SCALE=2 for a high-DPI run (files get a -x2 suffix).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
build=${2:-$PWD/build/dev}
scale=${CORVANE_SCALE:-1}
suffix=""
[ "$scale" != 1 ] && suffix="-x$scale"
if [ "$(id -u)" -ne 0 ]; then
    echo "screenshots: needs root for the demo LAN's network namespaces" >&2
    exit 77
fi
for tool in Xvfb xdotool import openbox; do
    command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/install-deps.sh)" >&2; exit 77; }
done
mkdir -p "$out"
work=$(mktemp -d /tmp/corvane-shots.XXXXXX)
source scripts/demo-lan.sh
demo_lan_up "$build" "$work"

display=""
for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "screenshots: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp -dpi $((96 * scale)) >"$work/xvfb.log" 2>&1 &
xvfb=$!
NETLAN_PIDS+=("$xvfb")
trap 'netlan_cleanup; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY=$display
openbox >"$work/openbox.log" 2>&1 &
NETLAN_PIDS+=($!)
sleep 0.5

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
env_args=(DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR")
[ "$scale" != 1 ] && env_args+=(QT_SCALE_FACTOR="$scale")
netlan_spawn "$NETLAN_HOST" "$work/program.log" env "${env_args[@]}" "$build/bin/corvane-ap-utility"

window_id() { # title
    local i id
    for i in $(seq 1 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1) && [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
shot() { # name [window]
    sleep 0.4
    import -window "${2:-root}" "$out/$1$suffix.png"
    echo "screenshots: $out/$1$suffix.png"
}

main=$(window_id "Corvane Wireless AP Utility") || { echo "screenshots: the main window did not appear" >&2; cat "$work/program.log"; exit 1; }
# The search progress dialog shows for about three seconds, then the devices answer.
if searching=$(window_id "Searching..."); then shot searching "$searching"; fi
for _ in $(seq 1 60); do
    grep -c '"DiscoveryReply"' "$work/apsim.log" 2>/dev/null | grep -q '^5$' && break
    sleep 0.1
done
sleep 0.8
shot main-window "$main"
