#!/usr/bin/env bash
# discover --watch against corvane-apsim: devices that appear, one that goes silent and
# one that changes its name (the simulator restarted with a changed device file), as
# JSON lines and as text, and a clean exit 0 on SIGTERM and SIGINT.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
apctl="$CORVANE_BUILD_DIR/bin/corvane-apctl"
e2e_prologue apctl-watch -- "$apctl" "$NETLAN_APSIM"

netlan_host
netlan_device dev
dev="$NETLAN_PREFIX-dev"
netlan_link eth0 10.233.0.1/24 dev 10.233.0.2/24
for a in 3 4 5; do ip -n "$dev" addr add "10.233.0.$a/24" dev lan0; done
cat >"$work/first.json" <<'JSON'
{"devices": [
  {"ip": "10.233.0.3", "mac": "00-0A-FF-00-00-03", "name": "AP-One", "essid": "Office", "channel": 6},
  {"ip": "10.233.0.4", "mac": "00-0A-FF-00-00-04", "name": "AP-Two", "essid": "Office"}
]}
JSON
cat >"$work/second.json" <<'JSON'
{"devices": [
  {"ip": "10.233.0.3", "mac": "00-0A-FF-00-00-03", "name": "AP-Uno", "essid": "Office", "channel": 6},
  {"ip": "10.233.0.5", "mac": "00-0A-FF-00-00-05", "name": "AP-Three", "essid": "Guest", "wep": 1}
]}
JSON
apsim_pid=
simulate() { # DEVICE_FILE: (re)start the simulator with it
    if [ -n "$apsim_pid" ]; then
        kill -TERM "$apsim_pid"
        wait "$apsim_pid" 2>/dev/null
    fi
    netlan_spawn "$dev" "$work/apsim-$(basename "$1").out" "$NETLAN_APSIM" --devices "$1" --exit-after 60
    apsim_pid=${NETLAN_PIDS[-1]}
    netlan_wait_port "$dev" 4000 5 || fail "corvane-apsim did not start with $1"
}
# lines FILE PATTERN COUNT SECONDS: wait until FILE has COUNT lines matching PATTERN
lines() {
    local i
    for i in $(seq 1 $(($4 * 20))); do
        [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
        sleep 0.05
    done
    fail "$(basename "$1"): no $3 line(s) with '$2' within $4 s: $(cat "$1")"
    return 1
}
# watch NAME SIGNAL ARGS...: starts a watch; stop_watch ends it with SIGNAL and checks 0
watch_start() {
    local name=$1
    shift
    ip netns exec "$NETLAN_HOST" "$apctl" discover --watch "$@" >"$work/$name.out" 2>"$work/$name.err" &
    watch_pid=$!
    NETLAN_PIDS+=("$watch_pid")
}
watch_stop() { # NAME SIGNAL
    kill -"$2" "$watch_pid"
    local i
    for i in $(seq 1 100); do kill -0 "$watch_pid" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$watch_pid" 2>/dev/null && fail "$1: still running 5 s after SIG$2"
    wait "$watch_pid"
    local status=$?
    [ "$status" -eq 0 ] || fail "$1: exited with $status after SIG$2, not 0: $(cat "$work/$1.err")"
    echo "ok: $1 ended with 0 on SIG$2"
}

# JSON lines: both devices appear; after the restart AP-One is renamed, AP-Three
# appears, and AP-Two is gone once it has been silent for the forget time.
simulate "$work/first.json"
watch_start json --json --interval 0.5 --forget 2 --wait 0.3
lines "$work/json.out" '"event": "+"' 2 10
simulate "$work/second.json"
lines "$work/json.out" '"event": "-"' 1 10
sleep 1.5 # one more round or two: nothing else may happen
watch_stop json TERM
python3 - "$work/json.out" <<'PY' || fail "json: the events"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1])]
got = [(e['event'], e['name']) for e in events]
first, rest = got[:2], got[2:]
assert sorted(first) == [('+', 'AP-One'), ('+', 'AP-Two')], got
# The restart's round lists the renamed device and the new one; the silent one goes last.
assert sorted(rest[:2]) == [('+', 'AP-Three'), ('=', 'AP-Uno')], got
assert rest[2:] == [('-', 'AP-Two')], got
keys = ['event', 'time', 'name', 'ip', 'essId', 'channel', 'wep', 'mac', 'adapter', 'adapterIp']
for e in events:
    assert list(e)[:len(keys)] == keys, list(e)
    assert type(e['channel']) is int and type(e['wep']) is bool, e
renamed = [e for e in events if e['event'] == '=']
assert renamed[0]['changed'] == ['name'] and renamed[0]['mac'] == '00-0A-FF-00-00-03', renamed
three = [e for e in events if e['name'] == 'AP-Three'][0]
assert three['wep'] is True and three['essId'] == 'Guest' and three['adapter'] == 'eth0', three
PY

# Text: "+", "=" and "-" lines with the eight tab-separated fields; SIGINT ends it with 0.
tab=$'\t'
watch_start text --interval 0.5 --forget 1 --wait 0.3
lines "$work/text.out" "^+${tab}AP-Uno${tab}10.233.0.3${tab}" 1 10
lines "$work/text.out" "^+${tab}AP-Three${tab}" 1 5
simulate "$work/first.json"
lines "$work/text.out" "^-${tab}AP-Three${tab}10.233.0.5${tab}Guest${tab}1${tab}Enabled${tab}00-0A-FF-00-00-05${tab}eth0${tab}10.233.0.1\$" 1 10
lines "$work/text.out" "^=${tab}AP-One${tab}" 1 5
lines "$work/text.out" "^+${tab}AP-Two${tab}" 1 5
watch_stop text INT
grep -q 'Watching through eth0 (10.233.0.1), a search every 0.5 s' "$work/text.err" ||
    fail "text: no status line: $(cat "$work/text.err")"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
