# Reporting and small helpers shared by the end-to-end scripts. Source after netlan.sh.
#   fail MESSAGE...            a check failed: say so and go on; counted in $failures
#   abort MESSAGE...           the set-up cannot go on: say so on stderr and exit 1
#   same NAME FILE EXPECTED    the file holds exactly the expected lines (none for "")
#   says NAME FILE TEXT        the file contains the text
#   run_apsim NS NAME FILE [SECONDS]
#                              corvane-apsim in device namespace $NETLAN_PREFIX-NS with the device
#                              file FILE, its log in $work/NAME.log, its output in $work/NAME.apsim;
#                              ends by itself after SECONDS (default 170)
#   cleanup_all                the LAN's teardown and the removal of $work, for an EXIT trap
#   run_case FUNCTION          one test function of the Qt Test program $test_bin in the host
#                              namespace, offscreen, for 120 s at most; its output in
#                              $work/FUNCTION.test. A failure or a skip fails the check and
#                              shows that output and the ends of the simulator logs
#   host_mac IFACE             the MAC of the host namespace's IFACE, 12 hex digits
# $work is the script's own temporary folder.

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

abort() {
    echo "FAIL: $*" >&2
    exit 1
}

same() {
    if ! diff -u <([ -n "$3" ] && printf '%s\n' "$3") "$2" >"$work/diff"; then
        fail "$1: $(basename "$2") differs"
        cat "$work/diff"
    fi
}

says() {
    grep -qF -- "$3" "$2" || {
        fail "$1: $(basename "$2") does not say \"$3\""
        sed 's/^/    /' "$2"
    }
}

run_apsim() {
    netlan_spawn "$NETLAN_PREFIX-$1" "$work/$2.apsim" "$NETLAN_APSIM" --devices "$3" --log "$work/$2.log" \
        --exit-after "${4:-170}"
    netlan_wait_port "$NETLAN_PREFIX-$1" 4000 5 || fail "apsim did not start in $1: $(cat "$work/$2.apsim")"
}

cleanup_all() {
    netlan_cleanup
    rm -rf "$work"
}

run_case() {
    timeout 120 ip netns exec "$NETLAN_HOST" env QT_QPA_PLATFORM=offscreen "$test_bin" "$1" >"$work/$1.test" 2>&1
    local status=$? log
    if [ $status -ne 0 ] || grep -q '^SKIP' "$work/$1.test"; then
        fail "$1 (status $status)"
        cat "$work/$1.test"
        for log in "$work"/*.log; do [ -e "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }; done
    else
        echo "ok: $1"
    fi
}

host_mac() {
    ip -n "$NETLAN_HOST" -o link show "$1" | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p' | tr -d ':'
}
