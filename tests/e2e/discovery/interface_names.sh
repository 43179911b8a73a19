#!/usr/bin/env bash
# Interface names are the kernel's bytes. The host's two adapters are called "\xe9th0"
# (no UTF-8 at all) and "\xc3\xa9th0" (UTF-8 for "éth0"), so the first one's name read as
# Latin-1 text and written back as UTF-8 is the second one's. A bridge port called
# "p\xc3\xa9rt" is enslaved and must not count as an adapter. corvane-apctl searches
# through both adapters; each device answers by broadcast, which only an endpoint tied
# to the right interface receives, and is reported on the adapter behind which it sits.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
apctl="$CORVANE_BUILD_DIR/bin/corvane-apctl"
e2e_prologue interface-names -- "$apctl"
netlan_host
netlan_device dev1
netlan_device dev2
latin=$'\xe9th0' utf8=$'\xc3\xa9th0' port=$'p\xc3\xa9rt'
if ! ip -n "$NETLAN_HOST" link add "$latin" type veth peer name lan0 netns "$NETLAN_PREFIX-dev1" 2>"$work/ip.err"; then
    echo "SKIP: ip link refuses a non-ASCII interface name: $(cat "$work/ip.err")" >&2
    exit 77
fi
ip -n "$NETLAN_HOST" link add "$utf8" type veth peer name lan0 netns "$NETLAN_PREFIX-dev2"
ip -n "$NETLAN_HOST" addr add 10.77.0.1/24 dev "$latin"
ip -n "$NETLAN_HOST" addr add 10.78.0.1/24 dev "$utf8"
ip -n "$NETLAN_PREFIX-dev1" addr add 10.77.0.10/24 dev lan0
ip -n "$NETLAN_PREFIX-dev2" addr add 10.78.0.10/24 dev lan0
ip -n "$NETLAN_HOST" link add br0 type bridge
ip -n "$NETLAN_HOST" link add "$port" type veth peer name peer0
ip -n "$NETLAN_HOST" link set "$port" master br0
for i in "$latin" "$utf8" br0 "$port" peer0; do ip -n "$NETLAN_HOST" link set "$i" up; done
for d in dev1 dev2; do ip -n "$NETLAN_PREFIX-$d" link set lan0 up; done

for n in 1 2; do
    cat >"$work/dev$n.json" <<JSON
{"devices": [{"ip": "10.7$((n + 6)).0.10", "mac": "00-0A-FF-00-00-0$n", "essid": "Cable $n", "name": "AP-$n",
              "reply": "broadcast"}]}
JSON
    run_apsim "dev$n" "dev$n" "$work/dev$n.json" 60
done

apctl_discover() { # NAME ARGS...
    local name=$1
    shift
    timeout 30 ip netns exec "$NETLAN_HOST" "$apctl" discover --wait 1.5 --json "$@" \
        >"$work/$name.out" 2>"$work/$name.err"
    echo $? >"$work/$name.status"
}

# Every adapter: each device once, on its own adapter, named as its bytes read as UTF-8.
apctl_discover all
python3 - "$work/all.out" "$work/all.err" "$(cat "$work/all.status")" <<'PY' || fail "search through every adapter"
import json, sys
out, err, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
if status != 0:
    sys.exit('exit status %d: %s' % (status, open(err).read()))
devices = sorted((d['ip'], d['adapterIp'], d['adapter']) for d in json.load(open(out)))
want = [('10.77.0.10', '10.77.0.1', '\ufffdth0'), ('10.78.0.10', '10.78.0.1', '\u00e9th0')]
if devices != want:
    sys.exit('devices %r, expected %r' % (devices, want))
searched = open(err, encoding='utf-8', errors='replace').read()
if 'p\u00e9rt' in searched:
    sys.exit('the enslaved bridge port was searched: ' + searched)
PY

# --adapter as a person types it selects that interface alone.
apctl_discover named --adapter "$utf8"
python3 - "$work/named.out" "$work/named.err" "$(cat "$work/named.status")" <<'PY' || fail "search through the adapter named on the command line"
import json, sys
out, err, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
if status != 0:
    sys.exit('exit status %d: %s' % (status, open(err).read()))
devices = [(d['ip'], d['adapterIp']) for d in json.load(open(out))]
if devices != [('10.78.0.10', '10.78.0.1')]:
    sys.exit('devices %r' % devices)
PY

# Each device got the request through its own cable.
for n in 1 2; do
    got=$(grep -c '"dir": *"rx"' "$work/dev$n.log" 2>/dev/null || true)
    [ "${got:-0}" -ge 1 ] || fail "device $n received no request"
done

if [ "$failures" -eq 0 ]; then echo "interface names: all checks passed"; exit 0; fi
for f in "$work"/*.out "$work"/*.err; do echo "--- $f"; cat "$f"; done
exit 1
