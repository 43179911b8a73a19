#!/usr/bin/env bash
# The Set IP dialog against apsim in namespaced LANs: static and DHCP requests, results
# 0 and 1, the follow-up after each success, a device that answers by broadcast, and a
# second adapter whose address begins with the first one's.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
here="$CORVANE_SOURCE_DIR/tests/e2e/ipconfig"
test_bin="$CORVANE_BUILD_DIR/tests/e2e/ipconfig/tst_e2e_setips"
apsim="$NETLAN_APSIM"
e2e_prologue setips -- "$test_bin" "$apsim"

# run_apsim NS NAME DEVICEFILE: apsim in device namespace NS, logging to $work/NAME.log

check_log() { # log, setiplog.py arguments
    python3 "$here/setiplog.py" "$@" || fail "what apsim received in $(basename "$1")"
}

e2e_new_lan
for f in "$test_bin" "$apsim"; do
    [ -x "$f" ] || { echo "FAIL: $f is not built"; exit 1; }
done

# --- one adapter; the devices own a range behind it
netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.2/24
netlan_range dev 10.99.0.0/16 eth0
cat >"$work/one.json" <<'JSON'
{"devices": [
  {"ip": "10.99.0.1", "mac": "00-0A-FF-3C-41-01", "name": "Accepts", "setIp": {"result": 0, "apply": true}},
  {"ip": "10.99.0.2", "mac": "00-0A-FF-3C-41-02", "name": "Refuses", "setIp": {"result": 1}},
  {"ip": "10.99.0.7", "mac": "00-0A-FF-3C-41-07", "name": "Broadcasts", "setIp": {"result": 0, "reply": "broadcast"}}
]}
JSON
run_apsim dev one "$work/one.json"
run_case staticThenDhcp
run_case failureResults
run_case broadcastReply
mac0=$(host_mac eth0)
netlan_cleanup

# Static 10.99.0.50/255.255.0.0 via 10.99.0.254, then DHCP, each with one follow-up; the
# DHCP request repeats the static one's address bytes. The refusing device gets no
# follow-up; the broadcasting one gets its DHCP follow-up.
tail="0a630032 ffff0000 0a6300fe"
check_log "$work/one.log" --replies 5 --moved 10.99.0.1 10.99.0.50 \
    "87654321 2010 0001 000aff3c4101 $mac0 $tail" \
    "87654321 a099 0001 000aff3c4101 $mac0 $tail" \
    "87654321 2011 0002 000aff3c4101 $mac0 $tail" \
    "87654321 a099 0002 000aff3c4101 $mac0 $tail" \
    "87654321 2010 0001 000aff3c4102 $mac0 0a4d0002 ffffff00 00000000" \
    "87654321 2011 0002 000aff3c4102 $mac0 0a4d0002 ffffff00 00000000" \
    "87654321 2011 0001 000aff3c4107 $mac0 000000000000000000000000" \
    "87654321 a099 0001 000aff3c4107 $mac0 000000000000000000000000"

# --- a busy segment: another host (10.77.0.2) and another device (10.99.0.9) broadcast
# look-alike answers with sequence 1 while the selected device refuses, late. Neither
# the dialog nor the companion may take them for the device's success.
e2e_new_lan
netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.2/24
netlan_range dev 10.99.0.0/16 eth0
cat >"$work/busy.json" <<'JSON'
{"devices": [
  {"ip": "10.99.0.5", "mac": "00-0A-FF-3C-41-05", "name": "Refuses late", "setIp": {"result": 1, "delayMs": 1500}}
]}
JSON
run_apsim dev busy "$work/busy.json"
netlan_spawn "$NETLAN_PREFIX-dev" "$work/otherhost.out" python3 "$here/otherhost.py" --iface lan0 \
    --host 10.77.0.2 --device 10.99.0.9 --seconds 20
run_case onlyTheDeviceAnswers
apctl="$CORVANE_BUILD_DIR/bin/corvane-apctl"
ip netns exec "$NETLAN_HOST" "$apctl" dhcp 00-0A-FF-3C-41-05 --wait 4 >"$work/busy-apctl.out" 2>"$work/busy-apctl.err"
rc=$?
[ "$rc" -eq 1 ] && [ "$(cat "$work/busy-apctl.out")" = "Set DHCP Failure" ] ||
    fail "busy segment: corvane-apctl dhcp gave $rc: $(cat "$work/busy-apctl.out" "$work/busy-apctl.err")"
netlan_cleanup
# The device was asked three times and refused each time; no follow-up went out.
python3 - "$work/busy.log" <<'PY' || fail "busy segment: what apsim saw"
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
ours = [e for e in entries if e.get("dir") == "rx" and e.get("kind") in ("StaticIpRequest", "EnableDhcpRequest")
        and e["hex"][16:28] == "000aff3c4105"]
follow = [e for e in entries if e.get("dir") == "rx" and e.get("kind") == "IpConfigFollowUp"]
assert len(ours) == 3, ours
assert not follow, follow
PY

# --- two adapters, 10.7.1.1 and 10.7.1.10, a device behind each
e2e_new_lan
netlan_host
netlan_device deva
netlan_device devb
netlan_link eth0 10.7.1.1/30 deva 10.7.1.2/30
netlan_link eth1 10.7.1.10/30 devb 10.7.1.9/30
cat >"$work/a.json" <<'JSON'
{"devices": [{"ip": "10.7.1.2", "mac": "00-0A-FF-3C-41-A1", "name": "Behind eth0"}]}
JSON
cat >"$work/b.json" <<'JSON'
{"devices": [{"ip": "10.7.1.9", "mac": "00-0A-FF-3C-41-B1", "name": "Behind eth1"}]}
JSON
run_apsim deva a "$work/a.json"
run_apsim devb b "$work/b.json"
run_case secondAdapter
run_case adapterPrefix
mac0=$(host_mac eth0)
mac1=$(host_mac eth1)
netlan_cleanup

# Each request left through its own adapter only, with that adapter's MAC.
check_log "$work/a.log" --replies 1 \
    "87654321 2010 0001 000aff3c41a1 $mac0 0a070102 fffffffc 00000000" \
    "87654321 a099 0001 000aff3c41a1 $mac0 0a070102 fffffffc 00000000"
check_log "$work/b.log" --replies 1 \
    "87654321 2010 0001 000aff3c41b1 $mac1 0a07010b fffffffc 00000000" \
    "87654321 a099 0001 000aff3c41b1 $mac1 0a07010b fffffffc 00000000"

if [ "$failures" -eq 0 ]; then echo "setips: all scenarios passed"; exit 0; fi
echo "setips: $failures failure(s)"
exit 1
