#!/usr/bin/env bash
# Each device command of the main window reaches the entry selected when it is given:
# two adapters with a device behind each (apsim, and in.tftpd for the upload), the
# selection made by a click followed by a late listing, by the arrow keys alone, and by
# the keyboard before Upgrade FW; then two adapters without an address; then Upgrade FW
# on devices that share an address or have none, which sends nothing.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
test_bin="$CORVANE_BUILD_DIR/tests/e2e/shell/tst_e2e_commandtarget"
apsim="$NETLAN_APSIM"
e2e_prologue command-target in.tftpd -- "$test_bin" "$apsim"

# set_ip_requests LOG DEVICE_MAC HOST_MAC COUNT: after the lines counted by mark_logs,
# the log holds COUNT Set-IP requests (of either kind), each naming this device and
# sent from this host adapter.
set_ip_requests() {
    python3 - "$1" "$(cat "$1.mark" 2>/dev/null || echo 0)" "${@:2}" <<'PY' || fail "Set-IP requests in $(basename "$1")"
import json, sys
log, skip, device, host, count = sys.argv[1], int(sys.argv[2]), sys.argv[3].lower(), sys.argv[4].lower(), int(sys.argv[5])
seen = []
for line in open(log).readlines()[skip:]:
    r = json.loads(line)
    if r.get('dir') != 'rx':
        continue
    b = bytes.fromhex(r['hex'])
    if b[:4] == bytes.fromhex('87654321') and b[4] == 0x20 and b[5] in (0x10, 0x11):
        seen.append((b[8:14].hex(), b[14:20].hex()))
if len(seen) != count:
    sys.exit('%d Set-IP requests, expected %d: %s' % (len(seen), count, seen))
for dev, adapter in seen:
    if dev != device or adapter != host:
        sys.exit('request for %s from adapter %s, expected %s from %s' % (dev, adapter, device, host))
PY
}

mark_logs() { for f in "$work"/*.log; do wc -l <"$f" >"$f.mark"; done; }

# --- two adapters with an address each; AP-B answers the search late
netlan_host
netlan_device deva
netlan_device devb
netlan_link eth0 10.77.0.1/24 deva 10.77.0.10/24
netlan_link eth1 10.78.0.1/24 devb 10.78.0.10/24
cat >"$work/a.json" <<'JSON'
{"devices": [{"ip": "10.77.0.10", "mac": "00-0A-FF-00-0A-01", "essid": "A", "name": "AP-A"}]}
JSON
cat >"$work/b.json" <<'JSON'
{"devices": [{"ip": "10.78.0.10", "mac": "00-0A-FF-00-0B-01", "essid": "B", "name": "AP-B", "delayMs": 2000}]}
JSON
run_apsim deva a "$work/a.json"
run_apsim devb b "$work/b.json"
for d in a b; do
    mkdir -m 0777 "$work/root-$d"
done
printf 'r ^/$ upload.bin\n' >"$work/remap"
netlan_spawn "$NETLAN_PREFIX-deva" "$work/tftpd-a.out" in.tftpd -L -c -s -m "$work/remap" -a 10.77.0.10:69 "$work/root-a"
netlan_spawn "$NETLAN_PREFIX-devb" "$work/tftpd-b.out" in.tftpd -L -c -s -m "$work/remap" -a 10.78.0.10:69 "$work/root-b"
netlan_wait_port "$NETLAN_PREFIX-deva" 69 5 || fail "in.tftpd did not start for AP-A"
netlan_wait_port "$NETLAN_PREFIX-devb" 69 5 || fail "in.tftpd did not start for AP-B"
head -c 300000 /dev/urandom >"$work/image.bin"
mac0=$(host_mac eth0)
mac1=$(host_mac eth1)
export AP_A=10.77.0.10 AP_B=10.78.0.10 FW_IMAGE="$work/image.bin"

run_case clickThenLateListing
set_ip_requests "$work/a.log" 000aff000a01 "$mac0" 1
set_ip_requests "$work/b.log" 000aff000b01 "$mac1" 0
mark_logs

run_case arrowKeysOnly
set_ip_requests "$work/a.log" 000aff000a01 "$mac0" 0
set_ip_requests "$work/b.log" 000aff000b01 "$mac1" 1
mark_logs

run_case keyboardThenUpgrade
cmp -s "$work/image.bin" "$work/root-b/upload.bin" || fail "AP-B's server did not receive the image"
[ -e "$work/root-a/upload.bin" ] && fail "AP-A's server received an upload"
netlan_cleanup

# --- two adapters without an address, a device behind each answering by broadcast
e2e_new_lan
rm -f "$work"/*.log "$work"/*.mark
netlan_host
netlan_device deva
netlan_device devb
netlan_link eth0 - deva 10.99.0.7/16
netlan_link eth1 - devb 10.98.0.7/16
cat >"$work/a.json" <<'JSON'
{"devices": [{"ip": "10.99.0.7", "mac": "00-0A-FF-00-0A-02", "name": "Cable A", "reply": "broadcast",
              "setIp": {"result": 0, "reply": "broadcast"}}]}
JSON
cat >"$work/b.json" <<'JSON'
{"devices": [{"ip": "10.98.0.7", "mac": "00-0A-FF-00-0B-02", "name": "Cable B", "reply": "broadcast",
              "setIp": {"result": 0, "reply": "broadcast"}}]}
JSON
run_apsim deva a "$work/a.json"
run_apsim devb b "$work/b.json"
mac0=$(host_mac eth0)
mac1=$(host_mac eth1)
export AP_A=10.99.0.7 AP_B=10.98.0.7
run_case addressLessAdapters
set_ip_requests "$work/a.log" 000aff000a02 "$mac0" 1
set_ip_requests "$work/b.log" 000aff000b02 "$mac1" 1
netlan_cleanup

# --- three adapters with a device behind each, chosen together
e2e_new_lan
rm -f "$work"/*.log "$work"/*.mark
rm -rf "$work"/root-*
netlan_host
for d in a b c; do netlan_device "dev$d"; done
netlan_link eth0 10.77.0.1/24 deva 10.77.0.10/24
netlan_link eth1 10.78.0.1/24 devb 10.78.0.10/24
netlan_link eth2 10.79.0.1/24 devc 10.79.0.10/24
n=0
for d in a b c; do
    n=$((n + 1))
    cat >"$work/$d.json" <<JSON
{"devices": [{"ip": "10.7$((6 + n)).0.10", "mac": "00-0A-FF-00-0C-0$n", "essid": "$d", "name": "AP-$d"}]}
JSON
    run_apsim "dev$d" "$d" "$work/$d.json"
    mkdir -m 0777 "$work/root-$d"
    netlan_spawn "$NETLAN_PREFIX-dev$d" "$work/tftpd-$d.out" in.tftpd -L -c -s -m "$work/remap" \
        -a "10.7$((6 + n)).0.10:69" "$work/root-$d"
    netlan_wait_port "$NETLAN_PREFIX-dev$d" 69 5 || fail "in.tftpd did not start for AP-$d"
done
export AP_A=10.77.0.10 AP_B=10.78.0.10 AP_C=10.79.0.10 FW_IMAGE="$work/image.bin"
run_case threeAtOnce
for d in a b c; do
    cmp -s "$work/image.bin" "$work/root-$d/upload.bin" || fail "AP-$d's server did not receive the whole image"
done
mark_logs
run_case twoChosenSetIp
# Only AP-c's own request, once it was chosen alone, through its own adapter.
set_ip_requests "$work/a.log" 000aff000c01 "$(host_mac eth0)" 0
set_ip_requests "$work/b.log" 000aff000c02 "$(host_mac eth1)" 0
set_ip_requests "$work/c.log" 000aff000c03 "$(host_mac eth2)" 1
netlan_cleanup

# --- Upgrade FW on two devices sharing 10.77.0.50, and on one without an address (its own
# cable, and a TFTP server on the host itself): nothing reaches any server
e2e_new_lan
netlan_host
netlan_device deva
netlan_device devb
netlan_link eth0 10.77.0.1/24 deva 10.77.0.50/24
netlan_link eth1 10.78.0.1/24 devb -
cat >"$work/twins.json" <<'JSON'
{"devices": [{"ip": "10.77.0.50", "mac": "00-0A-FF-00-0D-01", "name": "Twin-1"},
             {"ip": "10.77.0.50", "mac": "00-0A-FF-00-0D-02", "name": "Twin-2"}]}
JSON
run_apsim deva twins "$work/twins.json"
netlan_spawn "$NETLAN_PREFIX-devb" "$work/blank.out" python3 "$CORVANE_SOURCE_DIR/tests/e2e/cli/blankdevice.py" \
    lan0 00-0A-FF-00-0E-01 Blank-1 100
rm -rf "$work"/root-* && mkdir -m 0777 "$work/root-twins" "$work/root-host"
printf 'the host\n' >"$work/root-host/upload.bin"
netlan_spawn "$NETLAN_PREFIX-deva" "$work/tftpd-twins.out" in.tftpd -L -c -s -m "$work/remap" -a 10.77.0.50:69 \
    "$work/root-twins"
netlan_spawn "$NETLAN_HOST" "$work/tftpd-host.out" in.tftpd -L -c -s -m "$work/remap" -a 0.0.0.0:69 "$work/root-host"
for ns in "$NETLAN_PREFIX-deva" "$NETLAN_HOST"; do
    netlan_wait_port "$ns" 69 5 || fail "in.tftpd did not start in $ns"
    ip netns exec "$ns" nft -f - <<'NFT'
table inet refused {
    counter tftp {}
    chain input { type filter hook input priority 0; udp dport 69 counter name tftp; }
}
NFT
done
for _ in $(seq 1 100); do grep -q ready "$work/blank.out" && break; sleep 0.05; done
export AP_SHARED=10.77.0.50
run_case refusedUpgrades
for ns in "$NETLAN_PREFIX-deva" "$NETLAN_HOST"; do
    got=$(ip netns exec "$ns" nft list counter inet refused tftp | awk '/packets/ { print $2 }')
    [ "$got" = 0 ] || fail "refused upgrades: a TFTP server in $ns saw ${got:-?} datagrams"
done
[ "$(cat "$work/root-host/upload.bin")" = "the host" ] || fail "refused upgrades: the host's file changed"
[ -e "$work/root-twins/upload.bin" ] && fail "refused upgrades: a twin got a file"
netlan_cleanup

if [ "$failures" -eq 0 ]; then echo "command target: all scenarios passed"; exit 0; fi
echo "command target: $failures failure(s)"
exit 1
