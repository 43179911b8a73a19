#!/usr/bin/env bash
# A menu opened from the keyboard acts on the first Return, under a real X server with
# a small window manager (openbox) and without one. Keys go through the X server
# (xdotool); the host program uses fake adapters and endpoints only.
#   bash popup_keys.sh BUILD_DIR
set -uo pipefail
build=${1:-${CORVANE_BUILD_DIR:-}}
host="$build/tests/e2e/access/popup_host"
for tool in Xvfb xdotool openbox; do
    command -v "$tool" >/dev/null || { echo "popup: $tool is missing (scripts/install-deps.sh)" >&2; exit 77; }
done
[ -x "$host" ] || { echo "popup: $host is not built" >&2; exit 1; }
source "$(dirname "$0")/../lib/xvfb.sh"

work=$(mktemp -d /tmp/corvane-popup.XXXXXX)
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Waits up to 10 s for the host's log to hold `count` lines equal to `line`.
wait_lines() { # log line count
    local i
    for i in $(seq 1 100); do
        [ "$(grep -cx -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
        sleep 0.1
    done
    return 1
}

run_session() { # wm|bare
    local session=$1 log="$work/host-$1.log"
    xvfb_start "$work/xvfb-$session.log" || { fail "$session: Xvfb did not start: $(cat "$work/xvfb-$session.log")"; return; }
    pids+=("$XVFB_PID")
    export DISPLAY=$XVFB_DISPLAY XDG_RUNTIME_DIR="$work/runtime-$session"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    if [ "$session" = wm ]; then
        # openbox names itself on the root window before it manages new windows; one
        # mapped in between is never shown. Its start-up command runs once it is ready.
        openbox --sm-disable --startup "touch $work/openbox-ready" >"$work/openbox.log" 2>&1 &
        pids+=($!)
        for _ in $(seq 1 200); do [ -e "$work/openbox-ready" ] && break; sleep 0.05; done
        [ -e "$work/openbox-ready" ] || { fail "$session: openbox did not start: $(cat "$work/openbox.log")"; stop_all; return; }
    fi
    mkfifo "$work/input-$session"
    QT_QPA_PLATFORM=xcb "$host" <"$work/input-$session" >"$log" 2>&1 &
    pids+=($!)
    exec 3>"$work/input-$session"
    wait_lines "$log" ready 1 || { fail "$session: the window did not take the focus"; cat "$log"; exec 3>&-; stop_all; return; }

    local opened=0 keys menu shown
    for keys in "shift+F10 Mpop" "Menu Mpop" "alt+a admin"; do
        menu=${keys#* }
        keys=${keys% *}
        shown=$(grep -cx -- "menu $menu" "$log")
        xdotool key "$keys"
        if ! wait_lines "$log" "menu $menu" $((shown + 1)); then
            fail "$session: $keys opened no menu"
            continue
        fi
        # One Return, and the first item's command runs.
        xdotool key Return
        if wait_lines "$log" "opened Setips" $((opened + 1)); then
            opened=$((opened + 1))
            echo "ok: $session: $keys, then one Return opens Set IP"
        else
            fail "$session: $keys, then one Return did nothing"
            xdotool key Escape
        fi
    done
    exec 3>&-
    stop_all
}

run_session wm
run_session bare
[ $failures -eq 0 ] || exit 1
