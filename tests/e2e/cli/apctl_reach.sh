#!/usr/bin/env bash
# Fleet commands of corvane-apctl reach only the device named, in namespaced LANs with
# real in.tftpd servers and nftables counters:
#   fresh     a factory-fresh device on a foreign subnet behind adapter B, and a decoy with
#             the same address behind adapter A's default route: by MAC and by --all
#             --match the device's server gets the image, the decoy's no datagram;
#   twins     two devices on one address behind adapter C, each with its own server: by
#             MAC and by --match neither is uploaded (the one not named never sees a byte),
#             three runs each;
#   blank     a device that answers from 0.0.0.0 beside a normal one behind adapter D, and a
#             TFTP server on the host itself: the host gets nothing, the other is upgraded;
#   refused   broadcast and network addresses, from the command line and a file, and an
#             empty --match: status 2, no write request leaves the host;
#   batch     a set-ip batch naming one device by address and by MAC with two addresses:
#             status 2, no Set-IP request;
#   lastack   the device's final acknowledgements dropped by nftables: the image is whole on
#             the server, the result says only the last acknowledgement is missing;
#   clones    discover --watch with two devices sharing a MAC: "+" for each, no "=", the
#             shared MAC said once, "-" for the one that goes silent;
#   foreign   set-ip by MAC to a device that does not answer it, while the device's own
#             discovery reply to another host's search numbered 1 reaches the host: no
#             "Set IP OK";
#   routed    one upload by address to a device on adapter H's subnet, one behind a
#             gateway route through adapter I and one with no route: both images whole at
#             their servers, nothing sent through the other adapter, the third alone fails.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/checks.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/apctl.sh"
netlan_init
apctl="$CORVANE_BUILD_DIR/bin/corvane-apctl"
blank="$CORVANE_SOURCE_DIR/tests/e2e/cli/blankdevice.py"
for f in "$apctl" "$NETLAN_APSIM"; do
    [ -x "$f" ] || { echo "FAIL: $f is not built"; exit 1; }
done
command -v in.tftpd >/dev/null || { echo "FAIL: in.tftpd is missing (scripts/install-deps.sh installs it)"; exit 1; }
command -v nft >/dev/null || { echo "FAIL: nft is missing (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d /tmp/corvane-apctl-reach.XXXXXX)
trap 'netlan_cleanup; rm -rf "$work"' EXIT
printf 'r ^/$ upload.bin\n' >"$work/remap"
image="$work/fw.bin"
head -c 200000 /dev/urandom >"$image"

# tftp_server NS NAME ADDRESS: in.tftpd on ADDRESS:69 in NS, its folder $work/NAME
tftp_server() {
    mkdir -p "$work/$2" && chmod 0777 "$work/$2"
    netlan_spawn "$1" "$work/$2.tftpd" in.tftpd -L -c -s -m "$work/remap" -a "$3:69" "$work/$2"
}
# count_tftp NS: an nftables counter in NS of the UDP datagrams to port 69 it receives
count_tftp() {
    ip netns exec "$1" nft -f - <<'NFT'
table inet reach {
    counter tftp {}
    chain input { type filter hook input priority 0; udp dport 69 counter name tftp; }
}
NFT
}
# tftp_count NS: the packets counted so far
tftp_count() {
    ip netns exec "$1" nft list counter inet reach tftp | awk '/packets/ { print $2 }'
}
# holds NAME: the server NAME's file is byte for byte the image; then removed
holds() {
    cmp -s "$image" "$work/$1/upload.bin"
    local got=$?
    rm -f "$work/$1/upload.bin"
    return $got
}

netlan_host
host=$NETLAN_HOST
ip netns exec "$host" sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0

# --- fresh: adapter A (default route, decoy at 192.168.1.1), adapter B (the device)
netlan_device a
netlan_link ethA 10.61.0.1/24 a 10.61.0.2/24
ip -n "$NETLAN_PREFIX-a" addr add 192.168.1.1/32 dev lo
ip -n "$host" route add default via 10.61.0.2
netlan_device b
netlan_link ethB 10.62.0.1/24 b 192.168.1.1/24
ip -n "$NETLAN_PREFIX-b" route add 10.62.0.0/24 dev lan0
for i in ethA ethB; do ip netns exec "$host" sysctl -qw "net.ipv4.conf.$i.rp_filter=0"; done
cat >"$work/fresh.json" <<'JSON'
{"devices": [{"ip": "192.168.1.1", "mac": "00-0A-FF-00-01-01", "name": "Fresh-1", "essid": "Lab", "reply": "broadcast"}]}
JSON
run_apsim b fresh "$work/fresh.json"
tftp_server "$NETLAN_PREFIX-b" fresh 192.168.1.1
tftp_server "$NETLAN_PREFIX-a" decoy 192.168.1.1
count_tftp "$NETLAN_PREFIX-a"
count_tftp "$NETLAN_PREFIX-b"
netlan_wait_port "$NETLAN_PREFIX-a" 69 5 || abort "in.tftpd did not start in a"
netlan_wait_port "$NETLAN_PREFIX-b" 69 5 || abort "in.tftpd did not start in b"

run fresh-mac 0 upgrade "$image" 00-0A-FF-00-01-01 --wait 1
holds fresh || fail "fresh-mac: the device's server does not hold the image"
[ -e "$work/decoy/upload.bin" ] && fail "fresh-mac: the decoy got a file"
run fresh-match 0 upgrade "$image" --all --match 'Fresh*' --wait 1
holds fresh || fail "fresh-match: the device's server does not hold the image"
[ "$(tftp_count "$NETLAN_PREFIX-a")" = 0 ] || fail "fresh: the decoy's server saw $(tftp_count "$NETLAN_PREFIX-a") datagrams"

# --- twins: two devices on 10.63.0.50 on one segment behind adapter C
netlan_device seg
seg="$NETLAN_PREFIX-seg"
ip -n "$seg" link add br0 type bridge
ip -n "$seg" link set br0 up
netlan_link ethC 10.63.0.1/24 seg - port0
ip -n "$seg" link set port0 master br0
for t in 1 2; do
    netlan_device "twin$t"
    peer="${NETLAN_PREFIX:0:6}t$t$RANDOM"
    peer=${peer:0:15}
    ip link add "tw$t" netns "$seg" type veth peer name "$peer" netns "$NETLAN_PREFIX-twin$t"
    ip -n "$NETLAN_PREFIX-twin$t" link set "$peer" name lan0
    ip -n "$NETLAN_PREFIX-twin$t" addr add 10.63.0.50/24 dev lan0
    ip -n "$NETLAN_PREFIX-twin$t" link set lan0 up
    ip -n "$seg" link set "tw$t" master br0
    ip -n "$seg" link set "tw$t" up
    printf '{"devices": [{"ip": "10.63.0.50", "mac": "00-0A-FF-00-02-0%s", "name": "Twin-%s", "essid": "Lab"}]}\n' \
        "$t" "$t" >"$work/twin$t.json"
    run_apsim "twin$t" "twin$t" "$work/twin$t.json"
    tftp_server "$NETLAN_PREFIX-twin$t" "twin$t" 10.63.0.50
    count_tftp "$NETLAN_PREFIX-twin$t"
    netlan_wait_port "$NETLAN_PREFIX-twin$t" 69 5 || abort "in.tftpd did not start in twin$t"
done
# The search must hear both twins before it can refuse: the product's three seconds, as
# on a loaded machine one answer can take longer than one.
for round in 1 2 3; do
    run "twins-mac-$round" 1 upgrade "$image" 00-0A-FF-00-02-01 --adapter ethC --wait 3
    says "twins-mac-$round" "$work/twins-mac-$round.err" \
        "10.63.0.50 answered from 2 devices (00-0A-FF-00-02-01 and 00-0A-FF-00-02-02)"
    run "twins-match-$round" 1 upgrade "$image" --all --match 'Twin-1' --adapter ethC --wait 3
done
for t in 1 2; do
    [ "$(tftp_count "$NETLAN_PREFIX-twin$t")" = 0 ] ||
        fail "twins: twin$t's server saw $(tftp_count "$NETLAN_PREFIX-twin$t") datagrams"
    [ -e "$work/twin$t/upload.bin" ] && fail "twins: twin$t got a file"
done

# --- blank: a device without an address and a normal one behind adapter D; a server on
# the host itself whose file must stay as it is
netlan_device d
netlan_link ethD 10.64.0.1/24 d 10.64.0.2/24
# Its own cable: a socket tied to lan0 on port 4000 cannot share the port with apsim's.
netlan_device e
netlan_link ethE 10.65.0.1/24 e -
ip netns exec "$NETLAN_PREFIX-e" python3 "$blank" lan0 00-0A-FF-00-03-01 Blank-1 150 >"$work/blank.out" 2>&1 &
NETLAN_PIDS+=($!)
printf '{"devices": [{"ip": "10.64.0.2", "mac": "00-0A-FF-00-03-02", "name": "Plain-1", "essid": "Lab"}]}\n' \
    >"$work/plain.json"
run_apsim d plain "$work/plain.json"
tftp_server "$NETLAN_PREFIX-d" plain 10.64.0.2
mkdir -p "$work/self" && chmod 0777 "$work/self"
printf 'the host'"'"'s own file\n' >"$work/self/upload.bin"
netlan_spawn "$host" "$work/self.tftpd" in.tftpd -L -c -s -m "$work/remap" -a "0.0.0.0:69" "$work/self"
count_tftp "$host"
netlan_wait_port "$host" 69 5 || abort "in.tftpd did not start on the host"
for _ in $(seq 1 100); do grep -q ready "$work/blank.out" && break; sleep 0.05; done
grep -q ready "$work/blank.out" || abort "the device without an address did not start: $(cat "$work/blank.out")"
run blank-all 1 upgrade "$image" --all --wait 1
says blank-all "$work/blank-all.err" "00-0A-FF-00-03-01 answered from 0.0.0.0"
holds plain || fail "blank-all: the other device was not upgraded"
run blank-mac 1 upgrade "$image" 00-0A-FF-00-03-01 --adapter ethE --wait 1
[ "$(cat "$work/self/upload.bin")" = "the host's own file" ] || fail "blank: the host's file changed"
[ "$(tftp_count "$host")" = 0 ] || fail "blank: the host's server saw $(tftp_count "$host") datagrams"
grep -q 'reply to' "$work/blank.out" || fail "blank: the device without an address never answered"

# --- refused: nothing may leave the host for port 69 (the host's own server counts
# what reaches the host itself; the output chain what leaves it)
ip netns exec "$host" nft -f - <<'NFT'
table inet out {
    counter tftp {}
    chain output { type filter hook output priority 0; udp dport 69 counter name tftp; }
}
NFT
out_count() { ip netns exec "$host" nft list counter inet out tftp | awk '/packets/ { print $2 }'; }
printf '10.64.0.2\n255.255.255.255\n' >"$work/broadcast.txt"
run refused-file 2 upgrade "$image" --from "$work/broadcast.txt"
says refused-file "$work/refused-file.err" "255.255.255.255 is the broadcast address"
run refused-subnet 2 upgrade "$image" 10.64.0.255
says refused-subnet "$work/refused-subnet.err" "10.64.0.255 is the broadcast address of 10.64.0.0/24"
run refused-network 2 upgrade "$image" 00-0A-FF-00-03-02 10.62.0.0
says refused-network "$work/refused-network.err" "10.62.0.0 is the network address of 10.62.0.0/24"
run refused-match 2 upgrade "$image" --all --match ''
says refused-match "$work/refused-match.err" "--match needs a pattern"
[ "$(out_count)" = 0 ] || fail "refused: $(out_count) datagrams left the host for port 69"

# --- batch: 10.64.0.2 and its MAC with two addresses
printf '10.64.0.2,10.64.0.20,255.255.255.0,0.0.0.0\n00-0A-FF-00-03-02,10.64.0.21,255.255.255.0,0.0.0.0\n' >"$work/batch.csv"
run batch 2 set-ip --from "$work/batch.csv" --adapter ethD --wait 1
says batch "$work/batch.err" "name one device (00-0A-FF-00-03-02) and give it two different configurations"
grep -q '"StaticIpRequest"' "$work/plain.log" && fail "batch: a Set-IP request reached the device"

# --- lastack: the final block's acknowledgements never reach the host (391 blocks of 512)
ip netns exec "$NETLAN_PREFIX-d" nft -f - <<'NFT'
table inet lastack {
    counter dropped {}
    chain output { type filter hook output priority 0; udp dport 14321 @th,64,32 0x00040187 counter name dropped drop; }
}
NFT
run lastack 1 upgrade "$image" 10.64.0.2 --tftp-options off --json
holds plain || fail "lastack: the server does not hold the whole image"
says lastack "$work/lastack.out" '"every_block_sent": true'
says lastack "$work/lastack.out" "only the device's last acknowledgement is missing"
dropped=$(ip netns exec "$NETLAN_PREFIX-d" nft list counter inet lastack dropped | awk '/packets/ { print $2 }')
[ "${dropped:-0}" -ge 1 ] || fail "lastack: nftables dropped no acknowledgement"

# --- clones: 10.67.0.5 and 10.67.0.6 share a MAC; the second goes silent after a while
netlan_device f
netlan_link ethF 10.67.0.1/24 f 10.67.0.2/24
for a in 5 6; do ip -n "$NETLAN_PREFIX-f" addr add "10.67.0.$a/24" dev lan0; done
printf '{"devices": [{"ip": "10.67.0.5", "mac": "00-0A-FF-00-05-01", "name": "Clone-A", "essid": "Lab"}, {"ip": "10.67.0.6", "mac": "00-0A-FF-00-05-01", "name": "Clone-B", "essid": "Lab"}]}\n' \
    >"$work/clones.json"
run_apsim f clones "$work/clones.json"
ip netns exec "$NETLAN_PREFIX-f" nft -f - <<'NFT'
table inet clones {
    chain output { type filter hook output priority 0; }
}
NFT
# After 2.5 s nothing more leaves from Clone-B's address: it goes silent.
(sleep 2.5; ip netns exec "$NETLAN_PREFIX-f" nft add rule inet clones output ip saddr 10.67.0.6 drop) &
NETLAN_PIDS+=($!)
timeout -s INT 10 ip netns exec "$host" "$apctl" discover --watch --adapter ethF --interval 0.5 --forget 2 \
    --wait 0.3 >"$work/clones.out" 2>"$work/clones.err"
cut -f1,2 "$work/clones.out" | tr '\t' ' ' | sort >"$work/clones.events"
same clones "$work/clones.events" "$(printf '+ Clone-A\n+ Clone-B\n- Clone-B')"
[ "$(grep -c 'answered from 2 addresses' "$work/clones.err")" = 1 ] ||
    fail "clones: the shared MAC is not said once: $(cat "$work/clones.err")"

# --- foreign: Quiet-1 (10.68.0.5) never answers Set IP but answers by broadcast every
# search, here another host's (10.68.0.9) numbered 1 like the exchange's request
netlan_device g
netlan_link ethG 10.68.0.1/24 g 10.68.0.5/24
ip -n "$NETLAN_PREFIX-g" addr add 10.68.0.9/24 dev lan0
printf '{"devices": [{"ip": "10.68.0.5", "mac": "00-0A-FF-00-06-01", "name": "Quiet-1", "essid": "", "reply": "broadcast", "setIp": {"answer": false}}]}\n' \
    >"$work/quiet.json"
run_apsim g quiet "$work/quiet.json"
netlan_spawn "$NETLAN_PREFIX-g" "$work/otherhost.out" python3 -c '
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(("10.68.0.9", 4001))
for _ in range(200):
    s.sendto(bytes.fromhex("8765432110000001") + bytes(8), ("255.255.255.255", 4000))
    time.sleep(0.05)
'
run foreign 1 set-ip 00-0A-FF-00-06-01 --ip 10.68.0.50 --mask 255.255.255.0 --gateway 0.0.0.0 --wait 2
says foreign "$work/foreign.err" "no answer from the device"
grep -q "Set IP OK" "$work/foreign.out" && fail "foreign: a discovery reply was taken for the answer"
python3 - "$work/quiet.log" <<'PY' || fail "foreign: the device did not answer the other host's search"
import json, sys
sent = [r for r in map(json.loads, open(sys.argv[1])) if r.get('dir') == 'tx' and r['hex'][12:16] == '0001']
assert sent, 'no reply numbered 1'
PY

# --- routed: 10.69.0.2 on adapter H's subnet, 10.71.0.5 behind 10.70.0.2 on adapter I
# (outside every attached subnet, so named without a search it has no adapter of its
# own), 10.72.0.9 unreachable
netlan_device h
netlan_link ethH 10.69.0.1/24 h 10.69.0.2/24
netlan_device j
netlan_link ethI 10.70.0.1/24 j 10.70.0.2/24
ip -n "$NETLAN_PREFIX-j" addr add 10.71.0.5/32 dev lo
ip -n "$host" route add 10.71.0.0/24 via 10.70.0.2 dev ethI
ip -n "$host" route add unreachable 10.72.0.0/24
for i in ethH ethI; do ip netns exec "$host" sysctl -qw "net.ipv4.conf.$i.rp_filter=0"; done
tftp_server "$NETLAN_PREFIX-h" onlink 10.69.0.2
tftp_server "$NETLAN_PREFIX-j" routed 10.71.0.5
netlan_wait_port "$NETLAN_PREFIX-h" 69 5 || abort "in.tftpd did not start in h"
netlan_wait_port "$NETLAN_PREFIX-j" 69 5 || abort "in.tftpd did not start in j"
ip netns exec "$host" nft -f - <<'NFT'
table inet routed {
    counter wrongH {}
    counter wrongI {}
    counter elsewhere {}
    chain output {
        type filter hook output priority 0;
        udp sport 14321 oifname "ethH" ip daddr != 10.69.0.2 counter name wrongH;
        udp sport 14321 oifname "ethI" ip daddr != 10.71.0.5 counter name wrongI;
        udp sport 14321 oifname != { "ethH", "ethI" } counter name elsewhere;
    }
}
NFT
routed_count() { ip netns exec "$host" nft list counter inet routed "$1" | awk '/packets/ { print $2 }'; }
run routed 1 upgrade "$image" 10.69.0.2 10.71.0.5 10.72.0.9
holds onlink || fail "routed: the device on adapter H's subnet does not hold the image"
holds routed || fail "routed: the device behind the gateway does not hold the image"
says routed "$work/routed.err" "10.72.0.9: no route to it leaves through an attached adapter; nothing was sent"
grep -q "cannot be opened" "$work/routed.err" && fail "routed: a port could not be opened: $(cat "$work/routed.err")"
for c in wrongH wrongI elsewhere; do
    [ "$(routed_count "$c")" = 0 ] || fail "routed: $(routed_count "$c") datagrams counted as $c"
done

if [ "$failures" -eq 0 ]; then echo "corvane-apctl reach: all checks passed"; exit 0; fi
echo "corvane-apctl reach: $failures failure(s)"
exit 1
