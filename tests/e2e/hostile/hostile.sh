#!/usr/bin/env bash
# Hostile traffic: the real search, Set IP dialog, firmware upload (to a real
# in.tftpd), diagnostic window and download-mode Set IP dialog run in the host
# namespace of a LAN on which a hostile host floods the host ports 4001, 14321 and
# 8001 while each of them works. One segment (a bridge) joins three namespaces:
#   host      eth0 10.83.0.1/24             the utility's code (tst_hostile)
#   dev       lan0 10.83.0.2, .9, .10-.12   apsim's devices and in.tftpd on .2
#   attacker  lan0 10.83.0.66               flood.py, started by tst_hostile per phase
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
here="$CORVANE_SOURCE_DIR/tests/e2e/hostile"
test_bin="$CORVANE_BUILD_DIR/tests/e2e/hostile/tst_hostile"
apsim="$NETLAN_APSIM"
e2e_prologue hostile in.tftpd python3 cmp -- "$test_bin" "$apsim"

netlan_host
netlan_device dev
netlan_device attacker
netlan_device seg
seg="$NETLAN_PREFIX-seg"
ip -n "$seg" link add br0 type bridge
ip -n "$seg" link set br0 up
seg_link() { # namespace, its interface, address
    local peer="${NETLAN_PREFIX:0:6}$RANDOM"
    peer=${peer:0:15}
    ip link add "$peer" netns "$seg" type veth peer name "$2" netns "$1" || return 1
    ip -n "$seg" link set "$peer" master br0 up
    ip -n "$1" addr add "$3" dev "$2"
    ip -n "$1" link set "$2" up
}
seg_link "$NETLAN_HOST" eth0 10.83.0.1/24 || exit 1
seg_link "$NETLAN_PREFIX-dev" lan0 10.83.0.2/24 || exit 1
seg_link "$NETLAN_PREFIX-attacker" lan0 10.83.0.66/24 || exit 1
for a in 9 10 11 12; do ip -n "$NETLAN_PREFIX-dev" addr add "10.83.0.$a/24" dev lan0; done

netlan_spawn "$NETLAN_PREFIX-dev" "$work/apsim.out" "$apsim" --devices "$here/devices.json" --log "$work/apsim.log" \
    --exit-after 300
netlan_wait_port "$NETLAN_PREFIX-dev" 4000 5 || { fail "apsim did not start: $(cat "$work/apsim.out")"; exit 1; }
netlan_wait_port "$NETLAN_PREFIX-dev" 8888 5 || { fail "apsim holds no port 8888"; exit 1; }

mkdir -m 0777 "$work/root"
printf 'r ^/$ upload.bin\n' >"$work/remap"
netlan_spawn "$NETLAN_PREFIX-dev" "$work/tftpd.log" in.tftpd -L -c -s -m "$work/remap" -T 3000000 -a 10.83.0.2:69 \
    "$work/root"
netlan_wait_port "$NETLAN_PREFIX-dev" 69 10 || { fail "in.tftpd did not start: $(cat "$work/tftpd.log")"; exit 1; }

export HOSTILE_LAN_INTERFACES=eth0 HOSTILE_HOST_IP=10.83.0.1 HOSTILE_SUBNET_BROADCAST=10.83.0.255
export HOSTILE_ATTACKER_NS="$NETLAN_PREFIX-attacker" HOSTILE_DEVICE_NS="$NETLAN_PREFIX-dev"
export HOSTILE_FLOOD="$here/flood.py" HOSTILE_APSIM="$apsim" HOSTILE_DIAG_FROM=10.83.0.9
export HOSTILE_TFTP_RECEIVED="$work/root/upload.bin" HOSTILE_WORK="$work"
export HOSTILE_FLOOD_COUNT=${HOSTILE_FLOOD_COUNT:-10000} HOSTILE_FLOOD_RATE=${HOSTILE_FLOOD_RATE:-2500}

timeout 300 ip netns exec "$NETLAN_HOST" env QT_QPA_PLATFORM=offscreen "$test_bin" >"$work/test.out" 2>&1
status=$?
cat "$work/test.out"
if [ $status -ne 0 ] || grep -q '^SKIP' "$work/test.out"; then
    fail "tst_hostile (status $status)"
fi

# What apsim saw of the Set IP exchange: one request, one follow-up, nothing from the
# flood taken for either.
python3 - "$work/apsim.log" <<'PY' || fail "apsim's log of the Set IP exchange"
import json, sys
records = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
def count(kind, direction):
    return sum(1 for r in records if r.get('kind') == kind and r.get('dir') == direction)
got = {k: count(k, 'rx') for k in ('EnableDhcpRequest', 'IpConfigFollowUp', 'SetIpRequest')}
want = {'EnableDhcpRequest': 1, 'IpConfigFollowUp': 1, 'SetIpRequest': 1}
if got != want:
    sys.exit('received %s, expected %s' % (got, want))
PY

if [ "$failures" -eq 0 ]; then echo "hostile: passed"; exit 0; fi
echo "hostile: $failures failure(s)"
exit 1
