#!/usr/bin/env bash
# --help and --version of the window program print one short text and end at once:
# no window (there is no display here), nothing bound, nothing sent, even on a LAN
# where a device listens.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
program="$CORVANE_BUILD_DIR/bin/corvane-ap-utility"
e2e_prologue command-line strace -- "$program"

netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.10/24
# A device port that records every datagram it gets.
netlan_spawn "$NETLAN_PREFIX-dev" "$work/heard" python3 -u -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 4000))
while True:
    data, peer = s.recvfrom(2048)
    print(peer, data.hex())'
netlan_wait_port "$NETLAN_PREFIX-dev" 4000 5 || fail "the listening device did not start"

# LeakSanitizer cannot run under ptrace (it stops with a fatal error), so the asan
# suite's leak check is off for this traced run alone.
for option in --help --version; do
    ip netns exec "$NETLAN_HOST" env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" timeout 10 strace -f -qq -e trace=bind,sendto,sendmsg,connect -o "$work/trace$option" \
        "$program" "$option" extra >"$work/out$option" 2>"$work/err$option"
    status=$?
    [ "$status" -eq 0 ] || fail "$option ended with status $status: $(cat "$work/err$option")"
    [ -s "$work/err$option" ] && fail "$option wrote to standard error: $(cat "$work/err$option")"
    if grep -q 'AF_INET' "$work/trace$option"; then
        fail "$option touched the network:"
        grep 'AF_INET' "$work/trace$option"
    fi
    ls "$work"/*.lock >/dev/null 2>&1 && fail "$option took the single-instance lock"
done
grep -qx 'Usage: corvane-ap-utility \[--help | --version\]' "$work/out--help" || fail "help text: $(cat "$work/out--help")"
[ "$(wc -l <"$work/out--help")" -le 6 ] || fail "help text is not short"
grep -qx 'Corvane Wireless AP Utility  Ver [0-9]*\.[0-9]*\.[0-9]*' "$work/out--version" ||
    fail "version text: $(cat "$work/out--version")"
sleep 0.3
[ -s "$work/heard" ] && fail "the device received: $(cat "$work/heard")"

if [ "$failures" -eq 0 ]; then echo "command line: all checks passed"; exit 0; fi
echo "command line: $failures failure(s)"
exit 1
