#!/usr/bin/env bash
# The real search against apsim in namespaced LANs, one LAN per scenario.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
here="$CORVANE_SOURCE_DIR/tests/e2e/discovery"
test_bin="$CORVANE_BUILD_DIR/tests/e2e/discovery/tst_discovery"
apsim="$NETLAN_APSIM"
e2e_prologue discovery -- "$test_bin" "$apsim"

# run_apsim NS NAME DEVICEFILE: apsim in device namespace NS, logging to $work/NAME.log

# check_requests LOG MAC SEQ...: the discovery requests apsim received carry these
# sequence numbers in this order and the sending adapter's MAC in bytes 8-13.
check_requests() {
    python3 - "$@" <<'PY' || fail "discovery request bytes in $1"
import json, sys
log, mac, seqs = sys.argv[1], sys.argv[2].lower().replace(':', ''), [int(s) for s in sys.argv[3:]]
got = []
for line in open(log):
    r = json.loads(line)
    if r.get('dir') == 'rx' and r['hex'].startswith('8765432110'):
        b = bytes.fromhex(r['hex'])
        if len(b) != 16 or b[4:6] != b'\x10\x00' or b[14:16] != b'\x00\x00':
            sys.exit('bad request %s' % r['hex'])
        if b[8:14].hex() != mac:
            sys.exit('request carries MAC %s, adapter has %s' % (b[8:14].hex(), mac))
        got.append(b[6] * 256 + b[7])
if got != seqs:
    sys.exit('sequences %s, expected %s' % (got, seqs))
PY
}

# --- one adapter, six devices
e2e_new_lan
netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.2/24
for a in 10 11 12 13 14 15; do ip -n "$NETLAN_PREFIX-dev" addr add "10.77.0.$a/24" dev lan0; done
run_apsim dev one "$here/one_adapter.json"
run_case oneAdapter
check_requests "$work/one.log" "$(host_mac eth0)" 1
netlan_cleanup

# --- a late reply to the previous search, and a second search after closing
e2e_new_lan
netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.10/24
cat >"$work/late.json" <<'JSON'
{"devices": [{"ip": "10.77.0.10", "mac": "00-0A-FF-00-00-01", "essid": "Late", "name": "Slow", "delayMs": 1000}]}
JSON
run_apsim dev late "$work/late.json"
run_case lateReplyIgnored
check_requests "$work/late.log" "$(host_mac eth0)" 1 2
netlan_cleanup

e2e_new_lan
netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.10/24
cat >"$work/one_device.json" <<'JSON'
{"devices": [{"ip": "10.77.0.10", "mac": "00-0A-FF-00-00-02", "essid": "Again", "name": "AP"}]}
JSON
run_apsim dev again "$work/one_device.json"
run_case secondSearchRebinds
run_case cancelSendsAtOnce
netlan_cleanup

# --- two adapters, a device behind each and one reachable through both
# The shared device sits on both cables through a bridge on each host adapter's
# segment: host eth0 <-> br0 in "seg0", with dev1 and both attached; same for eth1.
e2e_new_lan
netlan_host
netlan_device dev1
netlan_device dev2
netlan_device both
netlan_device seg0
netlan_device seg1
for s in 0 1; do
    ip -n "$NETLAN_PREFIX-seg$s" link add br0 type bridge
    ip -n "$NETLAN_PREFIX-seg$s" link set br0 up
done
seg_link() { # segment, namespace, namespace's iface, cidr ("-" none)
    local peer="${NETLAN_PREFIX:0:6}$RANDOM"
    peer=${peer:0:15}
    ip link add "$peer" netns "$NETLAN_PREFIX-seg$1" type veth peer name "$3" netns "$2"
    ip -n "$NETLAN_PREFIX-seg$1" link set "$peer" master br0 up
    [ "$4" != "-" ] && ip -n "$2" addr add "$4" dev "$3"
    ip -n "$2" link set "$3" up
}
seg_link 0 "$NETLAN_HOST" eth0 10.77.0.1/24
seg_link 1 "$NETLAN_HOST" eth1 10.78.0.1/24
seg_link 0 "$NETLAN_PREFIX-dev1" lan0 10.77.0.10/24
seg_link 1 "$NETLAN_PREFIX-dev2" lan0 10.78.0.10/24
seg_link 0 "$NETLAN_PREFIX-both" lan0 10.77.0.3/24
seg_link 1 "$NETLAN_PREFIX-both" lan1 10.78.0.3/24
ip -n "$NETLAN_PREFIX-both" route add local 10.80.0.5/32 dev lo
# The shared device has an address on neither cable and answers each request by
# broadcast out of the cable it came in on.
ip netns exec "$NETLAN_HOST" sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.eth0.rp_filter=0 net.ipv4.conf.eth1.rp_filter=0
cat >"$work/dev1.json" <<'JSON'
{"devices": [{"ip": "10.77.0.10", "mac": "00-0A-FF-00-01-01", "essid": "First", "name": "AP-A"}]}
JSON
cat >"$work/dev2.json" <<'JSON'
{"devices": [{"ip": "10.78.0.10", "mac": "00-0A-FF-00-02-01", "essid": "Second", "name": "AP-B", "delayMs": 600}]}
JSON
cat >"$work/both.json" <<'JSON'
{"devices": [{"ip": "10.80.0.5", "mac": "00-0A-FF-00-03-01", "essid": "Shared", "name": "AP-C", "delayMs": 250,
              "reply": "broadcast"}]}
JSON
run_apsim dev1 dev1 "$work/dev1.json"
run_apsim dev2 dev2 "$work/dev2.json"
run_apsim both both "$work/both.json"
run_case twoAdapters
check_requests "$work/dev1.log" "$(host_mac eth0)" 1
check_requests "$work/dev2.log" "$(host_mac eth1)" 1
netlan_cleanup

# --- an adapter with no IPv4 address; the device on its cable answers by broadcast
e2e_new_lan
netlan_host
netlan_device dev
netlan_link eth0 - dev 10.99.0.7/16
cat >"$work/fresh.json" <<'JSON'
{"devices": [{"ip": "10.99.0.7", "mac": "00-0A-FF-00-00-07", "essid": "Factory", "name": "New AP", "reply": "broadcast"}]}
JSON
run_apsim dev fresh "$work/fresh.json"
run_case adapterWithoutAddress
check_requests "$work/fresh.log" "$(host_mac eth0)" 1
netlan_cleanup

# --- the first adapter cannot send: its port 4001 is taken on that device
e2e_new_lan
netlan_host
netlan_device dev1
netlan_device dev2
netlan_link eth0 10.77.0.1/24 dev1 10.77.0.10/24
netlan_link eth1 10.78.0.1/24 dev2 10.78.0.10/24
cat >"$work/second.json" <<'JSON'
{"devices": [{"ip": "10.78.0.10", "mac": "00-0A-FF-00-02-02", "essid": "Behind eth1", "name": "AP-2"}]}
JSON
run_apsim dev2 second "$work/second.json"
netlan_spawn "$NETLAN_HOST" "$work/blocker.out" python3 -c '
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"eth0")
s.bind(("0.0.0.0", 4001))
time.sleep(60)'
netlan_wait_port "$NETLAN_HOST" 4001 5 || fail "the port blocker did not start"
run_case firstAdapterFails
check_requests "$work/second.log" "$(host_mac eth1)" 1
netlan_cleanup

# --- two devices on one address with two MACs, on one segment; one answers twice
e2e_new_lan
netlan_host
netlan_device seg
netlan_device dev1
netlan_device dev2
ip -n "$NETLAN_PREFIX-seg" link add br0 type bridge
ip -n "$NETLAN_PREFIX-seg" link set br0 up
for ns in "$NETLAN_HOST:eth0:10.77.0.1/24" "$NETLAN_PREFIX-dev1:lan0:10.77.0.50/24" "$NETLAN_PREFIX-dev2:lan0:10.77.0.50/24"; do
    IFS=: read -r target iface cidr <<<"$ns"
    peer="${NETLAN_PREFIX:0:6}$RANDOM"
    peer=${peer:0:15}
    ip link add "$peer" netns "$NETLAN_PREFIX-seg" type veth peer name "$iface" netns "$target"
    ip -n "$NETLAN_PREFIX-seg" link set "$peer" master br0 up
    ip -n "$target" addr add "$cidr" dev "$iface"
    ip -n "$target" link set "$iface" up
done
cat >"$work/shared1.json" <<'JSON'
{"devices": [{"ip": "10.77.0.50", "mac": "00-0A-FF-00-05-01", "essid": "Default", "name": "Fresh 1", "duplicate": 1}]}
JSON
cat >"$work/shared2.json" <<'JSON'
{"devices": [{"ip": "10.77.0.50", "mac": "00-0A-FF-00-05-02", "essid": "Default", "name": "Fresh 2", "delayMs": 100}]}
JSON
run_apsim dev1 shared1 "$work/shared1.json"
run_apsim dev2 shared2 "$work/shared2.json"
run_case sharedAddress
netlan_cleanup

# --- fourteen adapters, a device on the cable of each (one simulator, broadcast answers)
e2e_new_lan
netlan_host
netlan_device dev
for i in $(seq 0 13); do
    netlan_link "eth$i" "10.100.$i.1/24" dev "10.100.$i.2/24" "lan$i"
done
# The device's answers come from 10.100.0.2 on every cable: no reverse-path filter.
ip netns exec "$NETLAN_HOST" sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0
for i in $(seq 0 13); do ip netns exec "$NETLAN_HOST" sysctl -qw "net.ipv4.conf.eth$i.rp_filter=0"; done
cat >"$work/fourteen.json" <<'JSON'
{"devices": [{"ip": "10.100.0.2", "mac": "00-0A-FF-00-0E-01", "essid": "Trunk", "name": "AP", "reply": "broadcast"}]}
JSON
run_apsim dev fourteen "$work/fourteen.json"
run_case fourteenAdapters
# The companion searches the fourteenth adapter too.
if ! ip netns exec "$NETLAN_HOST" "$CORVANE_BUILD_DIR/bin/corvane-apctl" discover --adapter eth13 --wait 1 \
    >"$work/apctl14.out" 2>&1 || ! grep -q 00-0A-FF-00-0E-01 "$work/apctl14.out"; then
    fail "corvane-apctl discover --adapter eth13"
    cat "$work/apctl14.out"
fi
# Every adapter sent its request, each with its own MAC.
python3 - "$work/fourteen.log" $(for i in $(seq 0 13); do host_mac "eth$i" | tr -d ':'; done) <<'PY' || fail "requests through all fourteen adapters"
import json, sys
log, macs = sys.argv[1], set(sys.argv[2:])
seen = set()
for line in open(log):
    r = json.loads(line)
    if r.get('dir') == 'rx' and r['hex'].startswith('8765432110'):
        seen.add(r['hex'][16:28])
if seen != macs or len(macs) != 14:
    sys.exit('requests from %d adapters, expected 14: missing %s' % (len(seen), sorted(macs - seen)))
PY
netlan_cleanup

# --- port 4001 held by another program: a box, then the next search gets through
e2e_new_lan
netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.10/24
cat >"$work/held.json" <<'JSON'
{"devices": [{"ip": "10.77.0.10", "mac": "00-0A-FF-00-04-01", "essid": "Held", "name": "AP"}]}
JSON
run_apsim dev held "$work/held.json"
release="$work/release"
netlan_spawn "$NETLAN_HOST" "$work/holder.out" python3 -c '
import os, socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 4001))
for _ in range(1200):
    if os.path.exists(sys.argv[1]):
        break
    time.sleep(0.05)
s.close()
os.remove(sys.argv[1])' "$release"
netlan_wait_port "$NETLAN_HOST" 4001 5 || fail "the port holder did not start"
CORVANE_E2E_RELEASE="$release" run_case portHeld
netlan_cleanup

# --- a burst: 1,000 devices of one range answering at once
e2e_new_lan
netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.2/24
netlan_range dev 10.99.0.0/16 eth0
cat >"$work/burst.json" <<'JSON'
{"generate": {"count": 1000, "firstIp": "10.99.1.1", "firstMac": "02-AA-00-00-00-01", "essid": "Burst", "namePrefix": "AP-"}}
JSON
run_apsim dev burst "$work/burst.json"
CORVANE_E2E_DEVICES=1000 run_case burst
netlan_cleanup

if [ "$failures" -eq 0 ]; then echo "discovery: all scenarios passed"; exit 0; fi
echo "discovery: $failures failure(s)"
exit 1
