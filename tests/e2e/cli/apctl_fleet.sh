#!/usr/bin/env bash
# corvane-apctl upgrade of a fleet against real in.tftpd servers, one per device
# address as the demo runs them: twenty devices at once, every file byte-identical,
# one silent device timing out while the others succeed, everything from port 14321;
# SIGTERM, SIGINT and SIGHUP in mid-upgrade stop every transfer at once, tell each
# device and print the summary so far; a closed pipe on standard error does not stop
# the uploads.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
apctl="$CORVANE_BUILD_DIR/bin/corvane-apctl"
e2e_prologue apctl-fleet in.tftpd nft cmp python3 -- "$apctl"

netlan_host
netlan_device dev
dev="$NETLAN_PREFIX-dev"
netlan_link fl0 10.232.0.1/24 dev 10.232.0.10/24
devices=()
for a in $(seq 10 29); do
    [ "$a" -gt 10 ] && ip -n "$dev" addr add "10.232.0.$a/24" dev lan0
    devices+=("10.232.0.$a")
done
# .40 takes nothing: a device that never answers.
ip -n "$dev" addr add 10.232.0.40/24 dev lan0
ip netns exec "$dev" nft -f - <<'NFT' || exit 1
table inet fleet {
    counter fromhost {}
    counter otherport {}
    counter errors {}
    chain input {
        type filter hook input priority 0; policy accept;
        ip saddr 10.232.0.1 udp sport 14321 counter name fromhost
        ip saddr 10.232.0.1 udp sport != 14321 counter name otherport
        ip saddr 10.232.0.1 udp sport 14321 @th,64,16 5 counter name errors
        ip daddr 10.232.0.40 udp dport 69 drop
    }
}
NFT
counter() { # NAME: packets counted so far
    ip netns exec "$dev" nft list counter inet fleet "$1" | sed -n 's/.*packets \([0-9]*\).*/\1/p'
}

printf 'r ^/$ upload.bin\n' >"$work/remap"
for d in "${devices[@]}"; do
    root="$work/root-$d"
    mkdir "$root" && chmod 0777 "$root"
    netlan_spawn "$dev" "$work/tftpd-$d.log" in.tftpd -L -c -s -m "$work/remap" -a "$d:69" "$root"
done
for d in "${devices[@]}"; do
    for i in $(seq 1 100); do
        ip netns exec "$dev" ss -Hlun "src $d:69" | grep -q . && break
        sleep 0.05
    done
    ip netns exec "$dev" ss -Hlun "src $d:69" | grep -q . || fail "in.tftpd on $d did not start"
done
clean_roots() { rm -f "$work"/root-*/upload.bin; }

# --- twenty at once, and a silent one
image="$work/fw.bin"
head -c 200000 /dev/urandom >"$image"
timeout 120 ip netns exec "$NETLAN_HOST" "$apctl" upgrade --parallel 20 --json "$image" \
    "${devices[@]:0:10}" 10.232.0.40 "${devices[@]:10}" >"$work/fleet.out" 2>"$work/fleet.err"
status=$?
[ "$status" -eq 1 ] || fail "fleet: exit status $status, expected 1 (one device did not answer)"
for d in "${devices[@]}"; do
    cmp -s "$image" "$work/root-$d/upload.bin" || fail "fleet: $d did not get a byte-identical image"
done
python3 - "$work/fleet.out" "${devices[@]:0:10}" 10.232.0.40 "${devices[@]:10}" <<'PY' || fail "fleet: the JSON summary"
import json, sys
rows = json.load(open(sys.argv[1]))
assert [r["device"] for r in rows] == sys.argv[2:], [r["device"] for r in rows]
for r in rows:
    if r["device"] == "10.232.0.40":
        assert (r["ok"], r["outcome"], r["result"], r["bytes"]) == (False, "timed-out", "Time Out", 0), r
        assert r["seconds"] >= 4.9, r
    else:
        assert (r["ok"], r["outcome"], r["result"], r["bytes"]) == (True, "finished", "Data transmit finish",
                                                                   200000), r
PY
[ "$(counter otherport)" = 0 ] || fail "fleet: $(counter otherport) datagrams left another port than 14321"
# No per-cent lines in a log: a start and an end line per device.
[ "$(grep -c ': sending 200000 bytes$' "$work/fleet.err")" -eq 21 ] || fail "fleet: start lines: $(cat "$work/fleet.err")"
grep -q '%' "$work/fleet.err" && fail "fleet: per-cent lines in a log"
[ $failures -eq 0 ] && echo "ok: twenty devices at once, one silent"

# --- SIGTERM and SIGINT in mid-upgrade
big="$work/big.bin"
head -c 16000000 /dev/urandom >"$big"
interrupt() { # SIGNAL STATUS
    local name="sig$1" want=$2
    clean_roots
    local errors_before
    errors_before=$(counter errors)
    ip netns exec "$NETLAN_HOST" "$apctl" upgrade --parallel 4 "$big" "${devices[@]:0:6}" >"$work/$name.out" 2>"$work/$name.err" &
    local pid=$!
    # Until four servers are writing.
    for i in $(seq 1 200); do
        [ "$(find "$work" -path '*/root-*/upload.bin' -size +100k | wc -l)" -ge 4 ] && break
        sleep 0.05
    done
    kill "-$1" "$pid"
    wait "$pid"
    local status=$?
    [ "$status" -eq "$want" ] || fail "$name: exit status $status, expected $want"
    sleep 0.3
    local settled
    settled=$(counter fromhost)
    sleep 2
    [ "$(counter fromhost)" = "$settled" ] || fail "$name: datagrams still left port 14321 after the exit"
    local told=$(($(counter errors) - errors_before))
    [ "$told" -eq 4 ] || fail "$name: $told error packets, expected one to each of the 4 running transfers"
    python3 - "$work/$name.out" <<'PY' || fail "$name: the partial summary"
import sys
rows = [l.split(None, 7) for l in open(sys.argv[1]).read().splitlines()]
assert rows[0] == ['DEVICE', 'NAME', 'MAC', 'STATUS', 'SECONDS', 'BYTES', 'OPTIONS', 'RESULT'], rows
# Addresses as named: no search, so no name or MAC to show.
assert all(r[1:3] == ['-', '-'] for r in rows[1:]), rows
rows = [r[:1] + r[3:] for r in rows]
# The four running transfers, stopped; the two waiting ones were never started.
assert len(rows) == 5, rows
for r in rows[1:]:
    assert r[1] == 'stopped' and int(r[3]) < 16000000, r
PY
    [ $failures -eq 0 ] && echo "ok: SIG$1 stops every transfer"
}
interrupt TERM 143
interrupt INT 130
interrupt HUP 129

# --- standard error closed early
clean_roots
timeout 120 ip netns exec "$NETLAN_HOST" "$apctl" upgrade "$image" "${devices[@]:0:5}" 2>&1 >"$work/pipe.out" |
    head -n 1 >/dev/null
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || fail "pipe: exit status $status, expected 0"
for d in "${devices[@]:0:5}"; do
    cmp -s "$image" "$work/root-$d/upload.bin" || fail "pipe: $d did not get a byte-identical image"
done
[ "$(grep -c 'Data transmit finish' "$work/pipe.out")" -eq 5 ] || fail "pipe: summary: $(cat "$work/pipe.out")"
[ $failures -eq 0 ] && echo "ok: a closed standard error stops nothing"

# --- a lossy link: a tenth of the datagrams dropped in each direction, where they
# arrive (a drop on the sending side fails the send itself). Every transfer resends
# on its own and every file still arrives whole. The server's final acknowledgement is
# spared: in.tftpd answers a resent final block only once, and an upload whose final
# acknowledgement never comes rightly ends in "Time Out". The window's plain transfer
# (windowed transfers meet the atftpd of tests/e2e/firmware/tftp_options.sh).
clean_roots
ip netns exec "$dev" nft -f - <<'NFT' || exit 1
table inet fleetloss {
    chain input {
        type filter hook input priority -10; policy accept;
        iifname "lan0" numgen random mod 10 == 0 drop
    }
}
NFT
ip netns exec "$NETLAN_HOST" nft -f - <<'NFT' || exit 1
table inet fleetloss {
    chain prerouting {
        type filter hook prerouting priority -10; policy accept;
        iifname "fl0" udp dport 14321 @th,64,16 4 @th,80,16 < 390 numgen random mod 10 == 0 drop
    }
}
NFT
sent_before=$(counter fromhost)
timeout 120 ip netns exec "$NETLAN_HOST" "$apctl" upgrade --tftp-options off --parallel 5 "$image" "${devices[@]:0:5}" \
    >"$work/loss.out" 2>"$work/loss.err"
status=$?
# Counted after the drops on arrival: more than the 5 write requests and 5 x 391 blocks.
resent=$(($(counter fromhost) - sent_before - 5 * 392))
ip netns exec "$dev" nft delete table inet fleetloss
ip netns exec "$NETLAN_HOST" nft delete table inet fleetloss
[ "$status" -eq 0 ] || fail "loss: exit status $status: $(cat "$work/loss.out" "$work/loss.err")"
for d in "${devices[@]:0:5}"; do
    cmp -s "$image" "$work/root-$d/upload.bin" || fail "loss: $d did not get a byte-identical image"
done
[ "$resent" -gt 0 ] || fail "loss: nothing was resent; the link lost nothing?"
[ $failures -eq 0 ] && echo "ok: five transfers over a lossy link ($resent resent datagrams arrived)"

if [ "$failures" -eq 0 ]; then echo "corvane-apctl fleet upgrade: all checks passed"; exit 0; fi
echo "corvane-apctl fleet upgrade: $failures failure(s)"
exit 1
