#!/usr/bin/env bash
# 5,000 generated devices answer one discovery request in one burst, half by unicast and
# half by broadcast, without a reply lost on apsim's side; the drop, duplicate and
# truncate knobs shape what reaches the host, and the log accounts for every reply.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/apsim/apsimlan.sh"
netlan_init

devices=$(mktemp)
cat >"$devices" <<'JSON'
{"generate": [
  {"count": 2500, "firstIp": "10.99.0.1", "essid": "Burst"},
  {"count": 2500, "firstIp": "10.99.100.1", "reply": "broadcast", "replyLength": 200},
  {"count": 400, "firstIp": "10.99.150.1", "drop": 0.5, "namePrefix": "HALF-"}
 ],
 "devices": [
  {"ip": "10.99.200.1", "mac": "00-0A-FF-00-C8-01", "drop": 1.0},
  {"ip": "10.99.200.2", "mac": "00-0A-FF-00-C8-02", "duplicate": 2},
  {"ip": "10.99.200.3", "mac": "00-0A-FF-00-C8-03", "truncate": 40}
 ]}
JSON
apsimlan_start "$devices"
rm -f "$devices"

apsimlan_probe --port 4001 --to 255.255.255.255:4000 --hex 87654321100000071122334455660000 \
    --wait 10 --idle 1 --summary >"$WORK/summary.json" || abort "probe failed"
# The log of the burst is written after the burst; give it a moment before stopping.
for _ in $(seq 1 100); do
    [ "$(grep -c '"kind":"DiscoveryReply"' "$APSIM_LOG")" -ge 5203 ] && break
    sleep 0.05
done
apsimlan_stop

python3 - "$WORK/summary.json" "$APSIM_LOG" <<'PY' || exit 1
import json, sys

summary = json.load(open(sys.argv[1]))
log = [json.loads(l) for l in open(sys.argv[2])]
problems = []
def check(condition, message):
    if not condition:
        problems.append(message)

sent = [e for e in log if e.get("dir") == "tx" and e.get("kind") == "DiscoveryReply"]
dropped = [e for e in log if e.get("event") == "fault" and e.get("fault") == "drop"]
failed = [e for e in log if e.get("event") in ("sendFailed", "error")]
check(not failed, "%d send failures, first %s" % (len(failed), failed[:1]))

# Listed devices come first (0..2), then the generated ones: 5000 always answer, of the
# 400 at drop 0.5 about half do; device 0 is always dropped, device 1 sends 3 copies.
half_sent = sum(1 for e in sent if 5003 <= e["device"] < 5403)
half_dropped = sum(1 for e in dropped if 5003 <= e["device"] < 5403)
check(half_sent + half_dropped == 400, "drop 0.5: %d sent + %d dropped != 400" % (half_sent, half_dropped))
check(100 < half_sent < 300, "drop 0.5 sent %d of 400" % half_sent)
check([e["device"] for e in dropped if e["device"] < 3] == [0] and not any(e["device"] == 0 for e in sent),
      "the drop-all device was not dropped")
check(len(sent) == 5000 + half_sent + 3 + 1, "log shows %d replies sent" % len(sent))

sources = summary["sources"]
check(summary["count"] == len(sent), "host received %d of %d replies sent" % (summary["count"], len(sent)))
check(summary["destinations"].get("255.255.255.255") == 2500, "broadcast replies received: %s" % summary["destinations"])
check(summary["destinations"].get("10.77.0.1") == summary["count"] - 2500, "unicast replies received: %s" % summary["destinations"])
check(summary["lengths"].get("200") == 2500, "200-byte replies received: %s" % summary["lengths"])
check(summary["lengths"].get("40") == 1, "truncated replies received: %s" % summary["lengths"])
check(sources.get("10.99.200.2") == 3, "duplicating device: %s copies" % sources.get("10.99.200.2"))
check("10.99.200.1" not in sources, "the drop-all device reached the host")
check(len(sources) == 5000 + half_sent + 2, "%d distinct sources" % len(sources))

for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY
echo "PASS"
