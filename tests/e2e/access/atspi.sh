#!/usr/bin/env bash
# The windows read over AT-SPI under Xvfb, as a screen reader would. The host program
# uses fake adapters and endpoints only: nothing is searched or sent.
#   bash atspi.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${CORVANE_BUILD_DIR:-}}
host="$build/tests/e2e/access/atspi_host"
for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "atspi: $tool is missing (scripts/install-deps.sh)" >&2; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "atspi: python3-pyatspi is missing" >&2; exit 77; }
[ -x "$host" ] || { echo "atspi: $host is not built" >&2; exit 1; }

work=$(mktemp -d /tmp/corvane-atspi.XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

source "$here/../lib/xvfb.sh"
xvfb_start "$work/xvfb.log" || { echo "atspi: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
pids+=("$XVFB_PID")

export DISPLAY=$XVFB_DISPLAY XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A session bus of our own with the accessibility bus on it; the host and the reader
# meet there and nowhere else.
dbus-run-session -- bash -c '
    set -euo pipefail
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$1/bus.log" 2>&1 &
    launcher=$!
    trap "kill $launcher 2>/dev/null || true" EXIT
    sleep 0.5
    mkfifo "$1/input"
    QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
        "$2" <"$1/input" >"$1/host.log" 2>&1 &
    host=$!
    exec 3>"$1/input"
    for _ in $(seq 1 100); do grep -q ready "$1/host.log" 2>/dev/null && break; sleep 0.1; done
    status=0
    /usr/bin/python3 "$3" || status=$?
    exec 3>&-
    wait $host || true
    [ $status -eq 0 ] || { echo "atspi: host output:"; cat "$1/host.log"; }
    exit $status
' atspi "$work" "$host" "$here/atspi_names.py"
