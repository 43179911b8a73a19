#!/usr/bin/env bash
# corvane-apctl upgrade of a device found by a search (its round trip seeds the resend
# wait) against the real in.tftpd, when the write request goes out more than once:
#   lost request        nft drops the first write request: the second one is taken
#   lost first answer   nft drops the server's first answer: the copy of the request
#                       starts a second server, which takes the image; the first waits
#   both lost           the first request and the first answer are lost: the two option
#                       requests went unanswered, so the plain request follows (0.6 s);
#                       its server takes the image while the copy's server waits, and the
#                       upload is reported only once a server started by a copy would
#                       have answered
#   slow server         every request reaches in.tftpd 0.5 s late (slowrequests.py), so
#                       the first server answers after the request's copy went out; the
#                       copy's server opens (empties) the file after the first one has
#                       taken the image, and answers: the transfer starts over once from
#                       a fresh request and the image is whole
# Every image is checked with cmp; nft counts the write requests that arrive.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/apctl.sh"
RUN_SECONDS=60
apctl="$CORVANE_BUILD_DIR/bin/corvane-apctl"
e2e_prologue apctl-resend in.tftpd nft cmp python3 -- "$apctl" "$NETLAN_APSIM"

netlan_host
netlan_device dev
dev="$NETLAN_PREFIX-dev"
netlan_link to0 10.238.0.1/24 dev 10.238.0.2/24
for a in 3 4; do ip -n "$dev" addr add "10.238.0.$a/24" dev lan0; done
cat >"$work/devices.json" <<'JSON'
{"devices": [
  {"ip": "10.238.0.2", "mac": "02-00-0A-EE-00-02", "name": "Quick"},
  {"ip": "10.238.0.3", "mac": "02-00-0A-EE-00-03", "name": "Lossy"},
  {"ip": "10.238.0.4", "mac": "02-00-0A-EE-00-04", "name": "Slow"}
]}
JSON
netlan_spawn "$dev" "$work/apsim.out" "$NETLAN_APSIM" --devices "$work/devices.json" --log "$work/apsim.log" \
    --exit-after 150
netlan_wait_port "$dev" 4000 5 || abort "corvane-apsim did not start: $(cat "$work/apsim.out")"
printf 'r ^/$ upload.bin\n' >"$work/remap"
for a in 2 3 4; do mkdir "$work/root$a" && chmod 0777 "$work/root$a"; done
# A server resends its answer after 3 s: later than any upload here takes.
netlan_spawn "$dev" "$work/tftpd2.log" in.tftpd -L -c -s -m "$work/remap" -T 3000000 -a 10.238.0.2:69 "$work/root2"
netlan_spawn "$dev" "$work/tftpd3.log" in.tftpd -L -c -s -m "$work/remap" -a 10.238.0.3:69 "$work/root3"
netlan_spawn "$dev" "$work/tftpd4.log" in.tftpd -L -c -s -m "$work/remap" -T 3000000 -a 10.238.0.4:6969 "$work/root4"
netlan_spawn "$dev" "$work/slow.log" python3 "$CORVANE_SOURCE_DIR/tests/e2e/lib/slowrequests.py" 10.238.0.4 6969 0.5 140
for i in $(seq 1 100); do grep -q '^ready' "$work/slow.log" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready' "$work/slow.log" || abort "slowrequests.py did not start: $(cat "$work/slow.log")"
for a in 2:69 3:69 4:6969; do
    for i in $(seq 1 100); do
        ip netns exec "$dev" ss -Hlun "src 10.238.0.$a" | grep -q . && break
        sleep 0.05
    done
done

# Every write request that reaches the device, before anything drops it.
ip netns exec "$dev" nft -f - <<'NFT' || abort "nft"
table inet resend {
    counter wrq2 { }
    counter wrq3 { }
    counter wrq4 { }
    chain input {
        type filter hook input priority -30; policy accept;
        ip daddr 10.238.0.2 udp dport 69 counter name wrq2
        ip daddr 10.238.0.3 udp dport 69 counter name wrq3
        ip daddr 10.238.0.4 udp dport 69 counter name wrq4
    }
}
NFT
requests() { ip netns exec "$dev" nft list counter inet resend "wrq$1" | awk '/packets/ { print $2 }'; }
reset_requests() { ip netns exec "$dev" nft reset counters table inet resend >/dev/null; }

image="$work/fw.bin"
head -c 1048576 /dev/urandom >"$image"
# outcome restarted bytes of the one device in a JSON summary
summary() {
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))[0]; print(r["outcome"], str(r["restarted"]).lower(), r["bytes"])' "$1"
}
# Drops the first datagram that the rule's match selects, once.
drop_once() { # hook match
    ip netns exec "$dev" nft -f - <<NFT || abort "nft"
table inet once {
    chain c {
        type filter hook $1 priority -20; policy accept;
        $2 numgen inc mod 1000000 == 0 drop
    }
}
NFT
}

# --- lost request
reset_requests
drop_once input "ip daddr 10.238.0.2 udp dport 69"
run lost-request 0 upgrade --json "$image" 02-00-0A-EE-00-02 --wait 2
ip netns exec "$dev" nft delete table inet once
same lost-request <(summary "$work/lost-request.out") "finished false 1048576"
same lost-request-wrq <(requests 2) "2"
cmp -s "$image" "$work/root2/upload.bin" || fail "lost-request: not byte-identical"
rm -f "$work/root2/upload.bin"

# --- lost first answer: the first server lives on and never gets a block
reset_requests
drop_once output "ip saddr 10.238.0.2 udp sport != 69 udp dport 14321"
run lost-answer 0 upgrade --json "$image" 02-00-0A-EE-00-02 --wait 2
ip netns exec "$dev" nft delete table inet once
same lost-answer <(summary "$work/lost-answer.out") "finished false 1048576"
same lost-answer-wrq <(requests 2) "2"
cmp -s "$image" "$work/root2/upload.bin" || fail "lost-answer: not byte-identical"

# --- both lost
reset_requests
drop_once input "ip daddr 10.238.0.3 udp dport 69"
ip netns exec "$dev" nft add chain inet once o '{ type filter hook output priority -20; policy accept; }'
ip netns exec "$dev" nft add rule inet once o ip saddr 10.238.0.3 udp sport != 69 udp dport 14321 numgen inc mod 1000000 == 0 drop
run both-lost 0 upgrade --json "$image" 02-00-0A-EE-00-03 --wait 2
ip netns exec "$dev" nft delete table inet once
same both-lost <(summary "$work/both-lost.out") "finished false 1048576"
grep -q '"tftp_options": "unanswered"' "$work/both-lost.out" || fail "both-lost: not the plain request: $(cat "$work/both-lost.out")"
# The lost request, its copy at 200 ms and the plain one at 600 ms.
same both-lost-wrq <(requests 3) "3"
cmp -s "$image" "$work/root3/upload.bin" || fail "both-lost: not byte-identical"

# --- slow server: a second server empties the file after the first took the image
reset_requests
run slow 0 upgrade --json "$image" 02-00-0A-EE-00-04 --wait 2
same slow <(summary "$work/slow.out") "finished true 1048576"
# The request, its copy at 200 ms, and the fresh one after the restart.
same slow-wrq <(requests 4) "3"
cmp -s "$image" "$work/root4/upload.bin" || fail "slow: not byte-identical"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
