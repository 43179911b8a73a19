#!/usr/bin/env bash
# corvane-apctl against apsim in namespaced LANs: discover with one and two adapters (text
# and JSON), set-ip and dhcp with results 0 and 1 and a silent device, the download-mode
# exchange and diagnostic lines, each exit status, and bad input that sends nothing.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/apctl.sh"
apctl="$CORVANE_BUILD_DIR/bin/corvane-apctl"
apsim="$NETLAN_APSIM"
setiplog="$CORVANE_SOURCE_DIR/tests/e2e/ipconfig/setiplog.py"
e2e_prologue apctl-lan -- "$apctl" "$apsim"

# run NAME STATUS ARGS...: corvane-apctl ARGS in the host namespace must exit with STATUS;
# its output is kept in $work/NAME.out and $work/NAME.err.

# same NAME FILE EXPECTED: the file holds exactly the expected lines (none for "").

# says NAME FILE TEXT: the file contains the text.

# requests LOG: the sequence numbers of the discovery requests in apsim's log, and the
# MAC each carried, one "seq mac" a line.
requests() {
    python3 - "$1" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r.get('dir') == 'rx' and r.get('kind') == 'DiscoveryRequest':
        b = bytes.fromhex(r['hex'])
        print(b[6] * 256 + b[7], b[8:14].hex())
PY
}

# --- one adapter, devices in a range behind it
netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.2/24
netlan_range dev 10.99.0.0/16 eth0
cat >"$work/one.json" <<'JSON'
{"devices": [
  {"ip": "10.99.0.1", "mac": "00-0A-FF-3C-41-01", "essid": "Office", "channel": 11, "wep": 1, "name": "AP-Lobby",
   "setIp": {"result": 0, "apply": true}},
  {"ip": "10.99.0.2", "mac": "00-0A-FF-3C-41-02", "essid": "Office", "channel": 6, "name": "AP-Floor2",
   "setIp": {"result": 1}},
  {"ip": "10.99.0.3", "mac": "00-0A-FF-3C-41-03", "essid": "Store", "name": "AP-Quiet", "setIp": {"answer": false}},
  {"ip": "10.99.0.5", "mac": "00-0A-FF-3C-41-05", "essid": "Tab\tin", "name": "Evil\nname\\x", "delayMs": 300},
  {"ip": "10.99.0.7", "mac": "00-0A-FF-3C-41-07", "name": "AP-Bcast", "reply": "broadcast",
   "setIp": {"result": 0, "reply": "broadcast"}},
  {"ip": "10.99.0.9", "mac": "00-0A-FF-3C-41-09", "mode": "download"}
]}
JSON
run_apsim dev one "$work/one.json"
mac0=$(host_mac eth0)
tab=$'\t'
line_lobby="AP-Lobby${tab}10.99.0.1${tab}Office${tab}11${tab}Enabled${tab}00-0A-FF-3C-41-01${tab}eth0${tab}10.77.0.1"
line_floor="AP-Floor2${tab}10.99.0.2${tab}Office${tab}6${tab}Disabled${tab}00-0A-FF-3C-41-02${tab}eth0${tab}10.77.0.1"
line_quiet="AP-Quiet${tab}10.99.0.3${tab}Store${tab}1${tab}Disabled${tab}00-0A-FF-3C-41-03${tab}eth0${tab}10.77.0.1"
line_evil="Evil\\nname\\\\x${tab}10.99.0.5${tab}Tab\\tin${tab}1${tab}Disabled${tab}00-0A-FF-3C-41-05${tab}eth0${tab}10.77.0.1"
line_bcast="AP-Bcast${tab}10.99.0.7${tab}${tab}1${tab}Disabled${tab}00-0A-FF-3C-41-07${tab}eth0${tab}10.77.0.1"

# Text: one line per device, in the order of arrival (the late one last); the device
# names and ESS-IDs with control characters stay on their line.
run discover-text 0 discover --wait 1.5
same discover-text "$work/discover-text.out" "$(printf '%s\n' "$line_lobby" "$line_floor" "$line_quiet" "$line_bcast" "$line_evil")"
says discover-text "$work/discover-text.err" "Searching through eth0 (10.77.0.1) for 1.5 s"

run discover-json 0 discover --json --wait 1.5
python3 - "$work/discover-json.out" <<'PY' || fail "discover-json: the document"
import json, sys
devices = json.load(open(sys.argv[1]))
assert isinstance(devices, list), devices
by_ip = {d['ip']: d for d in devices}
assert sorted(by_ip) == ['10.99.0.1', '10.99.0.2', '10.99.0.3', '10.99.0.5', '10.99.0.7'], sorted(by_ip)
keys = {'name', 'ip', 'essId', 'channel', 'wep', 'mac', 'adapter', 'adapterIp'}
assert all(set(d) == keys for d in devices), devices
assert by_ip['10.99.0.1'] == {'name': 'AP-Lobby', 'ip': '10.99.0.1', 'essId': 'Office', 'channel': 11,
                              'wep': True, 'mac': '00-0A-FF-3C-41-01', 'adapter': 'eth0',
                              'adapterIp': '10.77.0.1'}, by_ip['10.99.0.1']
assert by_ip['10.99.0.2']['channel'] == 6 and by_ip['10.99.0.2']['wep'] is False, by_ip['10.99.0.2']
assert by_ip['10.99.0.5']['name'] == 'Evil\nname\\x' and by_ip['10.99.0.5']['essId'] == 'Tab\tin', by_ip['10.99.0.5']
PY
# CSV: the same records, read by Python's csv module, in the order of arrival.
run discover-csv 0 discover --format csv --wait 1.5
python3 - "$work/discover-json.out" "$work/discover-csv.out" <<'PY' || fail "discover-csv: the records"
import csv, json, sys
keys = ['name', 'ip', 'essId', 'channel', 'wep', 'mac', 'adapter', 'adapterIp']
devices = json.load(open(sys.argv[1]))
raw = open(sys.argv[2], 'rb').read()
assert raw.startswith(b'name,ip,essId,channel,wep,mac,adapter,adapterIp\r\n'), raw[:80]
rows = list(csv.reader(open(sys.argv[2], newline='', encoding='utf-8'), strict=True))
assert rows[0] == keys, rows[0]
as_text = lambda d: [str(d[k]).lower() if k == 'wep' else str(d[k]) for k in keys]
assert sorted(rows[1:]) == sorted(map(as_text, devices)), (rows, devices)
assert [r[1] for r in rows[1:]] == ['10.99.0.1', '10.99.0.2', '10.99.0.3', '10.99.0.7', '10.99.0.5'], rows
PY
# Each run sent one request, numbered 1 (a new program, a new count), with eth0's MAC.
same discover-requests <(requests "$work/one.log") "$(printf '1 %s\n1 %s\n1 %s\n' "$mac0" "$mac0" "$mac0")"

# Static address for the lobby AP: OK, one follow-up, and the device moves.
run setip-ok 0 set-ip 00-0A-FF-3C-41-01 --ip 10.99.0.50 --mask 255.255.0.0 --gateway 10.99.0.254
same setip-ok "$work/setip-ok.out" 'Set IP OK'
says setip-ok "$work/setip-ok.err" "AP-Lobby (10.99.0.1) answered on eth0 (10.77.0.1)"
run setip-failure 1 set-ip 00-0A-FF-3C-41-02 --ip 10.99.0.51 --mask 255.255.0.0 --gateway 0.0.0.0
same setip-failure "$work/setip-failure.out" 'Set IP Failure '
run dhcp-failure 1 dhcp 00-0A-FF-3C-41-02
same dhcp-failure "$work/dhcp-failure.out" 'Set DHCP Failure'
run dhcp-broadcast 0 dhcp 00-0A-FF-3C-41-07
same dhcp-broadcast "$work/dhcp-broadcast.out" 'Set DHCP OK'
run dhcp-silent 1 dhcp 00-0A-FF-3C-41-03 --wait 1
same dhcp-silent "$work/dhcp-silent.out" ""
says dhcp-silent "$work/dhcp-silent.err" "corvane-apctl: no answer from the device within 1 s"
# A named device that did not answer: status 1, alone as in a batch; nothing of the
# set-IP exchange goes out.
run unknown-mac 1 dhcp 00-0A-FF-3C-41-77 --wait 1
says unknown-mac "$work/unknown-mac.err" "no device with the MAC address 00-0A-FF-3C-41-77 answered the search within 1 s"
run unknown-mac-set-ip 1 set-ip 00-0A-FF-3C-41-77 --ip 10.99.0.52 --mask 255.255.0.0 --gateway 0.0.0.0 --wait 1
# Bad input: nothing of the set-IP exchange goes out.
run refused-ip 2 set-ip 00-0A-FF-3C-41-01 --ip 10.99.0.255 --mask 255.255.0.0 --gateway 0.0.0.0
same refused-ip "$work/refused-ip.err" 'corvane-apctl: 10.99.0.255 is not a valid IP address'
run refused-mask 2 set-ip 00-0A-FF-3C-41-01 --ip 10.99.0.52 --mask 0.0.0.0 --gateway 0.0.0.0
same refused-mask "$work/refused-mask.err" "corvane-apctl: Subnet mask can't set 0.0.0.0"
run no-mac 2 set-ip --ip 10.99.0.52 --mask 255.0.0.0 --gateway 0.0.0.0
same no-mac "$work/no-mac.err" "$(printf '%s\n' "corvane-apctl: set-ip needs the device's MAC or IP address, or --from FILE" \
    "Run 'corvane-apctl set-ip --help' for its options.")"

# After the move, a search finds the lobby AP at its new address.
run discover-moved 0 discover --wait 1
says discover-moved "$work/discover-moved.out" "AP-Lobby${tab}10.99.0.50${tab}"

# Everything the set-IP exchange put on the wire, byte for byte: requests carry
# sequence 1 and eth0's MAC; only successes got a follow-up.
static_tail="0a630032 ffff0000 0a6300fe"
check_setip() {
    python3 "$setiplog" "$work/one.log" "$@" || fail "set-IP datagrams received by apsim"
}
check_setip --replies 4 --moved 10.99.0.1 10.99.0.50 \
    "87654321 2010 0001 000aff3c4101 $mac0 $static_tail" \
    "87654321 a099 0001 000aff3c4101 $mac0 $static_tail" \
    "87654321 2010 0001 000aff3c4102 $mac0 0a630033 ffff0000 00000000" \
    "87654321 2011 0001 000aff3c4102 $mac0 000000000000000000000000" \
    "87654321 2011 0001 000aff3c4107 $mac0 000000000000000000000000" \
    "87654321 a099 0001 000aff3c4107 $mac0 000000000000000000000000" \
    "87654321 2011 0001 000aff3c4103 $mac0 000000000000000000000000"

# Standard output that cannot take the data: a full disk and a pipe whose reader has
# gone. Never status 0; the message names the cause; the device texts on standard error
# are escaped as on standard output.
timeout 30 ip netns exec "$NETLAN_HOST" "$apctl" discover --wait 0.5 >/dev/full 2>"$work/full.err"
status=$?
[ "$status" -eq 1 ] || fail "full: discover >/dev/full exited with $status, not 1"
says full "$work/full.err" "corvane-apctl: cannot write to standard output: No space left on device"
timeout 30 ip netns exec "$NETLAN_HOST" "$apctl" discover --json --wait 0.5 2>"$work/pipe.err" | true
status=${PIPESTATUS[0]}
[ "$status" -eq 1 ] || fail "pipe: discover into a closed pipe exited with $status, not 1"
says pipe "$work/pipe.err" "corvane-apctl: cannot write to standard output: Broken pipe"
run evil-dhcp 0 dhcp 00-0A-FF-3C-41-05 --wait 1
says evil-dhcp "$work/evil-dhcp.err" 'Evil\nname\\x (10.99.0.5) answered on eth0 (10.77.0.1)'

# --- download mode: the acknowledging device, bad addresses, a busy port, diagnostics
request_hex=$(printf 'QuorixWire\x90%s\x00' 10.99.0.60 | od -An -v -tx1 | tr -d ' \n')
run dm-setip 0 download-mode set-ip 10.99.0.60
same dm-setip "$work/dm-setip.out" 'Set IP OK'
python3 - "$work/one.log" "$request_hex" <<'PY' || fail "dm-setip: the request apsim received"
import json, sys
got = [r['hex'] for r in map(json.loads, open(sys.argv[1])) if r.get('dir') == 'rx' and r.get('kind') == 'SetIpRequest']
assert got == [sys.argv[2]], got
PY
run dm-refused 2 download-mode set-ip 10.99.0.255
same dm-refused "$work/dm-refused.err" 'corvane-apctl: 10.99.0.255 is not a valid IP address'
run dm-no-address 2 download-mode set-ip

netlan_spawn "$NETLAN_HOST" "$work/holder.out" python3 -c \
    'import socket,time; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(("0.0.0.0",8001)); time.sleep(30)'
holder=${NETLAN_PIDS[-1]}
netlan_wait_port "$NETLAN_HOST" 8001 5 || fail "the port holder did not start"
run dm-busy 1 download-mode set-ip 10.99.0.60
says dm-busy "$work/dm-busy.err" "Host port 8001 is in use by another window or program"
run diag-busy 1 download-mode diag --listen 1
kill "$holder"
timeout 5 tail --pid="$holder" -f /dev/null

# The diagnostic listener runs in the background while a device sends its sequence.
timeout 60 ip netns exec "$NETLAN_HOST" "$apctl" download-mode diag --listen 4 >"$work/diag.out" 2>"$work/diag.err" &
diag_pid=$!
netlan_wait_port "$NETLAN_HOST" 8001 5 || fail "the diagnostic listener did not bind port 8001"
netlan_in "$NETLAN_PREFIX-dev" "$apsim" diag --to 10.77.0.1 --from 10.99.0.9 --gap-ms 50 \
    --text 'RAM OK\r\nFlash OK\r\n' --text 'Radio\x1b[2J\tdone' >"$work/apsim-diag.out" 2>&1 ||
    fail "apsim diag: $(cat "$work/apsim-diag.out")"
wait "$diag_pid"
status=$?
[ "$status" -eq 0 ] || fail "diag exited with $status: $(cat "$work/diag.err")"
same diag "$work/diag.out" "$(printf '%s\n' "Start Testing" "" "RAM OK" "Flash OK" "" "Radio\\x1b[2J" "done" "" "Diagnostic Finish")"
run diag-silent 1 download-mode diag --listen 0.5
says diag-silent "$work/diag-silent.err" "no diagnostic message arrived within 0.5 s"
netlan_cleanup

# --- two adapters, a device behind each; no download-mode device anywhere
e2e_new_lan
netlan_host
netlan_device dev1
netlan_device dev2
netlan_link eth0 10.77.0.1/24 dev1 10.77.0.10/24
netlan_link eth1 10.78.0.1/24 dev2 10.78.0.10/24
cat >"$work/dev1.json" <<'JSON'
{"devices": [{"ip": "10.77.0.10", "mac": "00-0A-FF-00-01-01", "essid": "First", "name": "AP-A", "channel": 3}]}
JSON
cat >"$work/dev2.json" <<'JSON'
{"devices": [{"ip": "10.78.0.10", "mac": "00-0A-FF-00-02-01", "essid": "Second", "name": "AP-B", "delayMs": 300,
              "setIp": {"result": 0}}]}
JSON
run_apsim dev1 dev1 "$work/dev1.json"
run_apsim dev2 dev2 "$work/dev2.json"
mac0=$(host_mac eth0)
mac1=$(host_mac eth1)
line_a="AP-A${tab}10.77.0.10${tab}First${tab}3${tab}Disabled${tab}00-0A-FF-00-01-01${tab}eth0${tab}10.77.0.1"
line_b="AP-B${tab}10.78.0.10${tab}Second${tab}1${tab}Disabled${tab}00-0A-FF-00-02-01${tab}eth1${tab}10.78.0.1"

run two-text 0 discover --wait 1
same two-text "$work/two-text.out" "$(printf '%s\n' "$line_a" "$line_b")"
says two-text "$work/two-text.err" "Searching through eth0 (10.77.0.1), eth1 (10.78.0.1) for 1 s"
run two-json 0 discover --json --wait 1
python3 - "$work/two-json.out" <<'PY' || fail "two-json: the document"
import json, sys
devices = json.load(open(sys.argv[1]))
got = sorted((d['name'], d['ip'], d['adapter'], d['adapterIp']) for d in devices)
assert got == [('AP-A', '10.77.0.10', 'eth0', '10.77.0.1'), ('AP-B', '10.78.0.10', 'eth1', '10.78.0.1')], got
PY
run two-named 0 discover --adapter eth1 --wait 1
same two-named "$work/two-named.out" "$line_b"
run two-named-json 0 discover --adapter eth0 --json --wait 1
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert [x["name"] for x in d] == ["AP-A"], d' \
    "$work/two-named-json.out" || fail "two-named-json: the document"
run two-loopback 2 discover --adapter lo
says two-loopback "$work/two-loopback.err" "lo is not a usable adapter"
run two-unknown 2 discover --adapter eth0 --adapter eth7
says two-unknown "$work/two-unknown.err" "eth7 is not a usable adapter"
# Each request left through its own adapter with that adapter's MAC; the named-adapter
# searches reached only their own cable.
same dev1-requests <(requests "$work/dev1.log") "$(printf '1 %s\n1 %s\n1 %s\n' "$mac0" "$mac0" "$mac0")"
same dev2-requests <(requests "$work/dev2.log") "$(printf '1 %s\n1 %s\n1 %s\n' "$mac1" "$mac1" "$mac1")"

# set-ip finds the device behind eth1 and sends through eth1 only.
run two-setip 0 set-ip 00-0A-FF-00-02-01 --ip 10.78.0.20 --mask 255.255.255.0 --gateway 10.78.0.1
same two-setip "$work/two-setip.out" 'Set IP OK'
python3 "$setiplog" "$work/dev2.log" --replies 1 \
    "87654321 2010 0001 000aff000201 $mac1 0a4e0014 ffffff00 0a4e0001" \
    "87654321 a099 0001 000aff000201 $mac1 0a4e0014 ffffff00 0a4e0001" || fail "two-setip: what dev2 received"
python3 "$setiplog" "$work/dev1.log" || fail "two-setip: dev1 received set-IP datagrams"
# Named adapter: the search that finds the device's address, and the request, go out
# through it alone.
run two-setip-named 0 dhcp 00-0A-FF-00-02-01 --adapter eth1
[ "$(requests "$work/dev2.log" | wc -l)" -eq 5 ] || fail "two-setip-named: dev2 did not get one search and the request"
python3 "$setiplog" "$work/dev1.log" || fail "two-setip-named: dev1 received set-IP datagrams"
# No download-mode device: no acknowledgement within three seconds.
run two-dm-fail 1 download-mode set-ip 10.78.0.60
same two-dm-fail "$work/two-dm-fail.out" 'Set IP Fail'
netlan_cleanup

if [ "$failures" -eq 0 ]; then echo "corvane-apctl LAN: all checks passed"; exit 0; fi
echo "corvane-apctl LAN: $failures failure(s)"
exit 1
