#!/usr/bin/env bash
# One discovery request from the host namespace: devices answer from their own addresses,
# by unicast and by broadcast, with the reply layout the host reads; a silent device does
# not answer; the log shows both directions; SIGTERM ends apsim.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/apsim/apsimlan.sh"
netlan_init

devices=$(mktemp)
cat >"$devices" <<'JSON'
{"devices": [
  {"ip": "10.99.0.1", "mac": "00-0A-FF-3C-41-01", "essid": "Office", "channel": 11, "wep": 1, "name": "AP-01"},
  {"ip": "10.99.0.2", "mac": "00-0A-FF-3C-41-02", "essid": "Lab", "name": "AP-02", "reply": "broadcast",
   "replyLength": 200},
  {"ip": "10.77.0.2", "mac": "00-0A-FF-3C-41-03", "name": "AP-03", "replyLength": 60},
  {"ip": "10.99.0.4", "mac": "00-0A-FF-3C-41-04", "name": "AP-04", "answer": false}
]}
JSON
apsimlan_start "$devices"
rm -f "$devices"

# DiscoveryRequest: magic, 10 00, sequence 0x0102, host MAC 11-22-33-44-55-66, 00 00.
apsimlan_probe --port 4001 --to 255.255.255.255:4000 --hex 87654321100001021122334455660000 \
    --wait 1.5 >"$WORK/replies.jsonl" || abort "probe failed"
apsimlan_stop

python3 - "$WORK/replies.jsonl" "$APSIM_LOG" <<'PY' || exit 1
import json, sys

replies = [json.loads(l) for l in open(sys.argv[1])]
log = [json.loads(l) for l in open(sys.argv[2])]
problems = []

def check(condition, message):
    if not condition:
        problems.append(message)

def field(data, offset, size):
    return data[offset:offset + size]

by_src = {r["src"]: r for r in replies}
check(sorted(by_src) == ["10.77.0.2", "10.99.0.1", "10.99.0.2"], "replies from %s" % sorted(by_src))
check(len(replies) == 3, "%d replies, expected 3" % len(replies))

expected = {
    # src: (destination seen by the host, length, mac, essid, channel, wep, nameLength, name)
    "10.99.0.1": ("10.77.0.1", 92, "000aff3c4101", b"Office", 11, 1, 5, b"AP-01"),
    "10.99.0.2": ("255.255.255.255", 200, "000aff3c4102", b"Lab", 1, 0, 5, b"AP-02"),
    "10.77.0.2": ("10.77.0.1", 60, "000aff3c4103", b"", 1, 0, 5, None),
}
for src, (dst, length, mac, essid, channel, wep, name_length, name) in expected.items():
    r = by_src.get(src)
    if r is None:
        continue
    data = bytes.fromhex(r["hex"])
    check(r["sport"] == 4000, "%s answered from port %d" % (src, r["sport"]))
    check(r["dst"] == dst, "%s sent to %s, expected %s" % (src, r["dst"], dst))
    check(r["len"] == length, "%s sent %d bytes, expected %d" % (src, r["len"], length))
    check(field(data, 0, 4) == bytes.fromhex("87654321"), "%s: magic %s" % (src, field(data, 0, 4).hex()))
    check(field(data, 6, 2) == bytes.fromhex("0102"), "%s: sequence %s" % (src, field(data, 6, 2).hex()))
    check(field(data, 14, 6).hex() == mac, "%s: DeviceMac %s" % (src, field(data, 14, 6).hex()))
    check(field(data, 20, 32) == essid.ljust(32, b"\0"), "%s: EssId %r" % (src, field(data, 20, 32)))
    check(data[53] == channel, "%s: channel %d" % (src, data[53]))
    check(data[54] == wep, "%s: WEP %d" % (src, data[54]))
    check(data[55] == name_length, "%s: NameLength %d" % (src, data[55]))
    if name is not None:
        check(field(data, 60, 32) == name.ljust(32, b"\0"), "%s: DeviceName %r" % (src, field(data, 60, 32)))
    check(data[92:] == bytes(len(data) - 92) if len(data) > 92 else True, "%s: padding not zero" % src)

rx = [e for e in log if e.get("dir") == "rx"]
tx = [e for e in log if e.get("dir") == "tx"]
check(len(rx) == 1, "log has %d received datagrams, expected 1" % len(rx))
if rx:
    e = rx[0]
    check(e["kind"] == "DiscoveryRequest", "received kind %s" % e["kind"])
    check(e["remote"] == "10.77.0.1:4001", "received from %s" % e["remote"])
    check(e["local"] == "255.255.255.255:4000", "received at %s" % e["local"])
    check(e["len"] == 16 and e["seq"] == 0x0102, "received len %s seq %s" % (e["len"], e.get("seq")))
    check(e["hex"] == "87654321100001021122334455660000", "received hex %s" % e["hex"])
sent = {e["local"]: e for e in tx}
check(len(tx) == 3, "log has %d sent datagrams, expected 3" % len(tx))
for src, (dst, length, *_rest) in expected.items():
    e = sent.get(src + ":4000")
    if e is None:
        problems.append("log shows nothing sent from %s:4000" % src)
        continue
    check(e["kind"] == "DiscoveryReply", "%s logged as %s" % (src, e["kind"]))
    check(e["remote"] == (dst if dst != "10.77.0.1" else "10.77.0.1") + ":4001", "%s logged to %s" % (src, e["remote"]))
    check(e["cast"] == ("broadcast" if dst == "255.255.255.255" else "unicast"), "%s logged as %s" % (src, e["cast"]))
    check(e["len"] == length and e["hex"] == by_src.get(src, {}).get("hex"), "%s: logged bytes differ from the wire" % src)
check(not any(e.get("device") == 3 for e in tx), "the silent device answered")
events = [e["event"] for e in log if "event" in e]
check(events[:1] == ["ready"] and events[-1:] == ["stop"], "events %s" % events)
check(log[-1].get("reason") == "SIGTERM", "stop reason %s" % log[-1].get("reason"))
check("error" not in events and "sendFailed" not in events, "errors in the log: %s" % events)

for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY
echo "PASS"
