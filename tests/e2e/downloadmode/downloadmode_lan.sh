#!/usr/bin/env bash
# The download-mode windows against apsim in a namespaced LAN: two host adapters with a
# download-mode device behind each and no default route, so that only a broadcast that
# leaves through every adapter reaches the device behind the second one.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
test_bin="$CORVANE_BUILD_DIR/tests/e2e/downloadmode/e2e_downloadmode_host"
apsim="$NETLAN_APSIM"
e2e_prologue downloadmode -- "$test_bin" "$apsim"
netlan_host
netlan_device a
netlan_device b
netlan_link eth-a 10.61.1.1/24 a 10.61.1.2/24
netlan_link eth-b 10.61.2.1/24 b 10.61.2.2/24
if ip -n "$NETLAN_HOST" route show default | grep -q .; then
    fail "the host namespace has a default route"
fi

# Without a default route Linux refuses a plain limited broadcast from a socket bound on
# every local address; only copies sent through each adapter can reach the devices.
ip netns exec "$NETLAN_HOST" python3 - <<'PY' || fail "the LAN does not tell a plain broadcast from per-adapter copies"
import errno, socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(('0.0.0.0', 0))
try:
    s.sendto(b'probe', ('255.255.255.255', 9))
except OSError as e:
    sys.exit(0 if e.errno == errno.ENETUNREACH else 'unexpected error %s' % e)
sys.exit('a plain broadcast was sent')
PY

address=10.61.2.50
export CORVANE_E2E_LAN_INTERFACES="eth-a eth-b"
export CORVANE_E2E_SETIP_ADDRESS=$address
export CORVANE_E2E_DEVICE_IP=10.61.2.2
export CORVANE_E2E_HOST_IP=10.61.2.1
export CORVANE_E2E_DEVICE_NS="$NETLAN_PREFIX-b"
export CORVANE_E2E_APSIM="$apsim"
export CORVANE_E2E_DIAG_LOG="$work/diag.log"

# device NS NAME JSON: a download-mode device played by apsim in namespace NS.
apsim_pids=()
device() {
    printf '%s\n' "$3" >"$work/$2.json"
    netlan_spawn "$NETLAN_PREFIX-$1" "$work/$2.out" "$apsim" --devices "$work/$2.json" --log "$work/$2.log" \
        --exit-after 60
    apsim_pids+=("${NETLAN_PIDS[-1]}")
    netlan_wait_port "$NETLAN_PREFIX-$1" 8888 5 || fail "apsim did not start in $1: $(cat "$work/$2.out")"
}
stop_devices() {
    local pid
    for pid in "${apsim_pids[@]}"; do
        kill "$pid" 2>/dev/null
        timeout 5 tail --pid="$pid" -f /dev/null
    done
    apsim_pids=()
}

# check_log LOG KIND DIR IFACE REMOTE COUNT [HEX]: COUNT records of KIND in direction DIR
# on IFACE with that remote end, each carrying HEX when given.
check_log() {
    python3 - "$@" <<'PY' || fail "$1: $2 $3"
import json, sys
log, kind, direction, iface, remote, count = sys.argv[1:7]
want_hex = sys.argv[7] if len(sys.argv) > 7 else None
records = [json.loads(l) for l in open(log) if l.strip()]
found = [r for r in records if r.get('kind') == kind and r.get('dir') == direction]
if len(found) != int(count):
    sys.exit('%d %s %s records, expected %s: %s' % (len(found), direction, kind, count, found))
for r in found:
    if direction == 'rx' and r.get('iface') != iface:
        sys.exit('arrived on %s, expected %s' % (r.get('iface'), iface))
    if r.get('remote') != remote:
        sys.exit('remote end %s, expected %s' % (r.get('remote'), remote))
    if want_hex is not None and r.get('hex') != want_hex:
        sys.exit('bytes %s, expected %s' % (r.get('hex'), want_hex))
PY
}

# The request as the wire carries it, spelled out independently of the product's code.
request_hex=$(printf 'QuorixWire\x90%s\x00' "$address" | od -An -v -tx1 | tr -d ' \n')
ack_hex=$(printf 'QuorixWire\x91' | od -An -v -tx1 | tr -d ' \n')

# --- the device behind the second adapter acknowledges; the one behind the first stays silent
device a silent '{"devices": [{"ip": "10.61.1.2", "mac": "02-00-00-00-01-02", "mode": "download",
  "download": {"answer": false}}]}'
device b answers '{"devices": [{"ip": "10.61.2.2", "mac": "02-00-00-00-02-02", "mode": "download"}]}'
run_case setIpAcknowledged
stop_devices
# One copy through each adapter, sent from that adapter's address and host port 8001.
check_log "$work/silent.log" SetIpRequest rx lan0 10.61.1.1:8001 1 "$request_hex"
check_log "$work/answers.log" SetIpRequest rx lan0 10.61.2.1:8001 1 "$request_hex"
check_log "$work/silent.log" SetIpAck tx - 10.61.1.1:8001 0
check_log "$work/answers.log" SetIpAck tx - 10.61.2.1:8001 1 "$ack_hex"

# --- the acknowledgement comes after the three seconds
device b late '{"devices": [{"ip": "10.61.2.2", "mac": "02-00-00-00-02-02", "mode": "download",
  "download": {"delayMs": 4500}}]}'
run_case setIpAcknowledgedLate
stop_devices
check_log "$work/late.log" SetIpRequest rx lan0 10.61.2.1:8001 1 "$request_hex"
check_log "$work/late.log" SetIpAck tx - 10.61.2.1:8001 1 "$ack_hex"

# --- a diagnostic sequence from the device behind the second adapter
run_case diagnosticSequence
check_log "$work/diag.log" DiagnosticStart tx - 10.61.2.1:8001 1
check_log "$work/diag.log" DiagnosticText tx - 10.61.2.1:8001 3
check_log "$work/diag.log" DiagnosticFinish tx - 10.61.2.1:8001 1

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed; logs:"
    for f in "$work"/*.log; do echo "== $f"; cat "$f"; done
    exit 1
fi
echo "all download-mode LAN checks passed"
