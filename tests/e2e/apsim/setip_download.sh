#!/usr/bin/env bash
# Set-IP and download mode against apsim: IpConfigReply by unicast and broadcast, late and
# never; the follow-up moves the device; SetIpAck from the download-mode device only;
# return to normal mode; `apsim diag` sends its diagnostic sequence to host port 8001.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/apsim/apsimlan.sh"
netlan_init

devices=$(mktemp)
cat >"$devices" <<'JSON'
{"devices": [
  {"ip": "10.99.0.1", "mac": "00-0A-FF-3C-41-01", "name": "AP-01", "setIp": {"result": 0, "apply": true}},
  {"ip": "10.99.0.2", "mac": "00-0A-FF-3C-41-02", "name": "AP-02",
   "setIp": {"result": 1, "reply": "broadcast", "delayMs": 300}},
  {"ip": "10.99.0.3", "mac": "00-0A-FF-3C-41-03", "name": "AP-03", "setIp": {"answer": false}},
  {"ip": "10.99.0.9", "mac": "00-0A-FF-3C-41-09", "mode": "download",
   "download": {"apply": true, "returnToNormal": true}},
  {"ip": "10.99.0.10", "mac": "00-0A-FF-3C-41-0A", "mode": "download",
   "download": {"answer": false, "diagnostic": {"to": "10.77.0.1", "port": 8002, "afterMs": 2000, "gapMs": 50,
                                                "texts": ["A\t\tB\t", "C\r\n"]}}}
]}
JSON
apsimlan_start "$devices"
rm -f "$devices"
netlan_wait_port "$DEVNS" 8888 5 || abort "apsim did not bind port 8888"
# The device-file diagnostic goes out 2 s after start-up, to port 8002.
netlan_in "$NETLAN_HOST" python3 "$CORVANE_SOURCE_DIR/tests/e2e/apsim/udpprobe.py" --port 8002 --count 4 \
    --wait 10 >"$WORK/timed.jsonl" &
timed=$!

HOSTMAC=112233445566
# 32-byte set-IP datagram: OP SEQ DEVICEMAC, then 10.99.1.1 / 255.255.0.0 / 10.77.0.1.
setip() { echo "87654321$1$2$3${HOSTMAC}0a630101ffff00000a4d0001"; }
discovery() { echo "876543211000$1${HOSTMAC}0000"; }
tagged() { printf 'QuorixWire'; printf "$1"; }

apsimlan_probe --port 4001 --to 255.255.255.255:4000 --hex "$(setip 2010 0005 000aff3c4101)" --count 1 \
    --wait 2 >"$WORK/static.jsonl"
apsimlan_probe --port 4001 --to 255.255.255.255:4000 --hex "$(setip a099 0005 000aff3c4101)" \
    --wait 0.3 >"$WORK/followup.jsonl"
apsimlan_probe --port 4001 --to 255.255.255.255:4000 --hex "$(setip 2011 0007 000aff3c4102)" --count 1 \
    --wait 2 >"$WORK/dhcp.jsonl"
apsimlan_probe --port 4001 --to 255.255.255.255:4000 --hex "$(setip 2010 0008 000aff3c4103)" \
    --wait 0.5 >"$WORK/silent.jsonl"
apsimlan_probe --port 4001 --to 255.255.255.255:4000 --hex "$(discovery 0009)" --count 3 \
    --wait 2 >"$WORK/search1.jsonl"
apsimlan_probe --port 8001 --to 255.255.255.255:8888 --hex "$(tagged '\x9010.99.5.5\x00' | xxd -p -c 256)" \
    --wait 0.5 >"$WORK/ack.jsonl"
apsimlan_probe --port 8001 --to 255.255.255.255:8888 --hex "$(tagged '\x80' | xxd -p -c 256)" \
    --wait 0.2 >/dev/null
apsimlan_probe --port 4001 --to 255.255.255.255:4000 --hex "$(discovery 000a)" --count 4 \
    --wait 2 >"$WORK/search2.jsonl"

# The diagnostic window listens on host port 8001 for whatever a device sends it.
netlan_in "$NETLAN_HOST" python3 "$CORVANE_SOURCE_DIR/tests/e2e/apsim/udpprobe.py" --port 8001 --count 3 \
    --wait 5 >"$WORK/diag.jsonl" &
probe=$!
netlan_wait_port "$NETLAN_HOST" 8001 5 || abort "the diagnostic probe did not bind port 8001"
netlan_in "$DEVNS" "$APSIM" diag --to 10.77.0.1 --from 10.99.0.10 --text 'RAM OK\r\nFlash OK\r\n' \
    --gap-ms 10 --log "$WORK/diag.log" || abort "apsim diag failed"
wait "$probe" || abort "the diagnostic probe failed"
wait "$timed" || abort "the timed diagnostic probe failed"
apsimlan_stop

python3 - "$WORK" <<'PY' || exit 1
import json, os, sys

work = sys.argv[1]
def lines(name):
    return [json.loads(l) for l in open(os.path.join(work, name))]
problems = []
def check(condition, message):
    if not condition:
        problems.append(message)

static = lines("static.jsonl")
check(len(static) == 1, "StaticIpRequest: %d replies" % len(static))
for r in static:
    d = bytes.fromhex(r["hex"])
    check((r["src"], r["sport"], r["dst"]) == ("10.99.0.1", 4000, "10.77.0.1"),
          "IpConfigReply from %s:%d to %s" % (r["src"], r["sport"], r["dst"]))
    check(len(d) == 24 and d[:4] == bytes.fromhex("87654321") and d[6:8] == bytes.fromhex("0005") and d[21] == 0,
          "IpConfigReply bytes %s" % r["hex"])
check(lines("followup.jsonl") == [], "the follow-up was answered")

dhcp = lines("dhcp.jsonl")
check(len(dhcp) == 1, "EnableDhcpRequest: %d replies" % len(dhcp))
for r in dhcp:
    d = bytes.fromhex(r["hex"])
    check((r["src"], r["dst"]) == ("10.99.0.2", "255.255.255.255"), "DHCP reply from %s to %s" % (r["src"], r["dst"]))
    check(d[6:8] == bytes.fromhex("0007") and d[21] == 1, "DHCP reply bytes %s" % r["hex"])
check(lines("silent.jsonl") == [], "the device set never to answer answered")

search1 = sorted(r["src"] for r in lines("search1.jsonl"))
check(search1 == ["10.99.0.2", "10.99.0.3", "10.99.1.1"], "search after the follow-up: %s" % search1)

ack = lines("ack.jsonl")
check(len(ack) == 1, "SetIpRequest: %d acks" % len(ack))
for r in ack:
    check((r["src"], r["sport"], r["dst"], r["hex"]) == ("10.99.0.9", 8888, "10.77.0.1", b"QuorixWire\x91".hex()),
          "SetIpAck %s" % r)
search2 = sorted(r["src"] for r in lines("search2.jsonl"))
check(search2 == ["10.99.0.2", "10.99.0.3", "10.99.1.1", "10.99.5.5"], "search after return to normal: %s" % search2)

diag = lines("diag.jsonl")
expected = [b"QuorixWire\xa0", b"QuorixWire\xa2RAM OK\r\nFlash OK\r\n", b"QuorixWire\xa1"]
check([bytes.fromhex(r["hex"]) for r in diag] == expected, "diagnostic datagrams %s" % [r["hex"] for r in diag])
check(all(r["src"] == "10.99.0.10" and r["dst"] == "10.77.0.1" for r in diag), "diagnostic addresses %s" % diag)
timed = lines("timed.jsonl")
expected = [b"QuorixWire\xa0", b"QuorixWire\xa2A\t\tB\t", b"QuorixWire\xa2C\r\n", b"QuorixWire\xa1"]
check([bytes.fromhex(r["hex"]) for r in timed] == expected, "timed diagnostic %s" % [r["hex"] for r in timed])
check(all((r["src"], r["sport"]) == ("10.99.0.10", 8888) for r in timed), "timed diagnostic from %s" % timed)
diag_log = lines("diag.log")
check([e["kind"] for e in diag_log] == ["DiagnosticStart", "DiagnosticText", "DiagnosticFinish"],
      "diag log %s" % [e.get("kind") for e in diag_log])

log = lines("apsim.log")
def logged(direction, kind):
    return [e for e in log if e.get("dir") == direction and e.get("kind") == kind]
check(len(logged("rx", "IpConfigFollowUp")) == 1, "follow-up not logged once")
moved = [e for e in log if e.get("event") == "addressChanged"]
check([(e["from"], e["to"], e["by"]) for e in moved] ==
      [("10.99.0.1", "10.99.1.1", "IpConfigFollowUp"), ("10.99.0.9", "10.99.5.5", "SetIpRequest")],
      "address changes %s" % moved)
check(any(e.get("event") == "modeChanged" and e.get("device") == 3 for e in log), "no return to normal mode logged")
rx_dhcp = logged("rx", "EnableDhcpRequest")
tx_dhcp = logged("tx", "IpConfigReply")
late = [e for e in tx_dhcp if e["device"] == 1]
if rx_dhcp and late:
    check(late[0]["t"] - rx_dhcp[0]["t"] >= 300, "the late reply left after %.1f ms" % (late[0]["t"] - rx_dhcp[0]["t"]))
    check(late[0]["cast"] == "broadcast" and late[0]["remote"] == "255.255.255.255:4001", "late reply %s" % late[0])
else:
    problems.append("DHCP request or its reply missing from the log")
check(len(logged("rx", "SetIpRequest")) == 1 and logged("rx", "SetIpRequest")[0].get("text") == "10.99.5.5",
      "SetIpRequest not logged with its address")
check(not any(e.get("event") in ("error", "sendFailed") for e in log), "errors in the log")

for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY
echo "PASS"
