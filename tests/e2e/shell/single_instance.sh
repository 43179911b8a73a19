#!/usr/bin/env bash
# The real program inside a namespaced LAN: a second copy ends at once and shows
# nothing; a copy killed with SIGKILL does not block the next start; ten copies
# started together leave exactly one running.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
netlan_init
netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.2/24

program="$CORVANE_BUILD_DIR/bin/corvane-ap-utility"
work=$(mktemp -d)
trap 'netlan_cleanup; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

alive() { kill -0 "$1" 2>/dev/null; }
wait_gone() { # pid seconds
    local i
    for i in $(seq 1 $(($2 * 20))); do alive "$1" || return 0; sleep 0.05; done
    return 1
}
wait_lock() {
    local i
    for i in $(seq 1 100); do
        ls "$XDG_RUNTIME_DIR"/corvane-ap-utility-*.lock >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}

ip netns exec "$NETLAN_HOST" "$program" >"$work/first.log" 2>&1 &
first=$!
NETLAN_PIDS+=("$first")
wait_lock || fail "the first copy took no lock"
sleep 0.5
alive "$first" || fail "the first copy is not running"

ip netns exec "$NETLAN_HOST" "$program" >"$work/second.log" 2>&1 &
second=$!
NETLAN_PIDS+=("$second")
if wait_gone "$second" 3; then
    wait "$second"; status=$?
    [ "$status" -eq 0 ] || fail "the second copy ended with status $status"
    [ -s "$work/second.log" ] && fail "the second copy printed: $(cat "$work/second.log")"
else
    fail "the second copy is still running"
fi
alive "$first" || fail "the first copy ended when the second started"

kill -9 "$first"
wait "$first" 2>/dev/null
ls "$XDG_RUNTIME_DIR"/corvane-ap-utility-*.lock >/dev/null 2>&1 || fail "the killed copy left no lock (test needs a stale lock)"
ip netns exec "$NETLAN_HOST" "$program" >"$work/third.log" 2>&1 &
third=$!
NETLAN_PIDS+=("$third")
sleep 1.5
alive "$third" || fail "a start after SIGKILL did not stay running: $(cat "$work/third.log")"
kill -9 "$third"; wait "$third" 2>/dev/null

pids=()
for n in $(seq 1 10); do
    ip netns exec "$NETLAN_HOST" "$program" >"$work/many$n.log" 2>&1 &
    pids+=($!)
    NETLAN_PIDS+=($!)
done
sleep 3
running=0
for pid in "${pids[@]}"; do alive "$pid" && running=$((running + 1)); done
[ "$running" -eq 1 ] || fail "ten copies started together left $running running"
for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done

if [ "$failures" -eq 0 ]; then echo "single instance: all checks passed"; exit 0; fi
exit 1
