#!/usr/bin/env bash
# The real program inside a namespaced LAN: a second copy ends at once and shows
# nothing; a copy killed with SIGKILL does not block the next start; ten copies
# started together leave exactly one running.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
program="$CORVANE_BUILD_DIR/bin/corvane-ap-utility"
e2e_prologue single-instance -- "$program"
netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.2/24
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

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

# Two local users and no runtime directory. User A fills the shared temporary folder
# with what would have stopped B before: B's old lock path as a file nobody can read,
# and the runtime folders Qt would pick for B. B still starts, keeps its lock in a
# folder of its own, a second copy of B still ends at once, and A's copy runs too.
uids=()
for uid in $(seq 61000 61999); do
    getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null || uids+=("$uid")
    [ ${#uids[@]} -ge 2 ] && break
done
if command -v setpriv >/dev/null && [ ${#uids[@]} -ge 2 ]; then
    a=${uids[0]} b=${uids[1]}
    chmod 711 "$work"
    shared="$work/tmp"
    mkdir -m 1777 "$shared"
    # A copy of the program that the two users can run wherever the build lives.
    mkdir -m 755 "$work/bin"
    cp "$program" "$work/bin/"
    as_user() { # uid command...
        local uid=$1
        shift
        env -u XDG_RUNTIME_DIR TMPDIR="$shared" HOME="$shared" \
            setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"
    }
    as_user "$a" sh -c "umask 777 && : >'$shared/corvane-ap-utility-$b.lock' &&
        mkdir -m 777 '$shared/runtime-' '$shared/runtime-$b'" || fail "user A could not squat the temporary folder"

    run_as() { # uid log; the program itself gets the PID (every step execs the next)
        ip netns exec "$NETLAN_HOST" env -u XDG_RUNTIME_DIR TMPDIR="$shared" HOME="$shared" \
            setpriv --reuid="$1" --regid="$1" --clear-groups "$work/bin/corvane-ap-utility" >"$2" 2>&1 &
        last=$!
        NETLAN_PIDS+=("$last")
    }
    run_as "$b" "$work/user-b.log"
    first_b=$last
    for _ in $(seq 1 100); do [ -e "$shared/corvane-ap-utility-$b/corvane-ap-utility-$b.lock" ] && break; sleep 0.05; done
    sleep 1
    alive "$first_b" || fail "user B's copy did not stay running: $(cat "$work/user-b.log")"
    [ "$(stat -c '%u %a' "$shared/corvane-ap-utility-$b" 2>/dev/null)" = "$b 700" ] ||
        fail "user B's lock folder is not B's own with mode 700: $(stat -c '%U %a' "$shared/corvane-ap-utility-$b" 2>&1)"
    [ -e "$shared/corvane-ap-utility-$b/corvane-ap-utility-$b.lock" ] || fail "user B's copy keeps no lock in its folder"

    run_as "$b" "$work/user-b2.log"
    second_b=$last
    if wait_gone "$second_b" 3; then
        wait "$second_b"; status=$?
        [ "$status" -eq 0 ] || fail "user B's second copy ended with status $status"
    else
        fail "user B's second copy is still running"
    fi

    run_as "$a" "$work/user-a.log"
    copy_a=$last
    sleep 1.5
    alive "$copy_a" || fail "user A's copy did not run beside B's: $(cat "$work/user-a.log")"
    alive "$first_b" || fail "user B's copy ended when A's started"
    for pid in "$first_b" "$copy_a"; do kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
else
    echo "two users: skipped (no setpriv or no unused uid)"
fi

if [ "$failures" -eq 0 ]; then echo "single instance: all checks passed"; exit 0; fi
exit 1
