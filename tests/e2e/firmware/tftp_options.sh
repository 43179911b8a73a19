#!/usr/bin/env bash
# corvane-apctl upgrade and its TFTP options against real servers: in.tftpd agrees to
# blksize (and knows no windowsize), an atftpd unpacked from its Debian package agrees
# to blksize and windowsize; simulated devices (corvane-apsim) take the options within
# their own maxima, refuse them with error 8, ignore them or never answer them, and each
# still gets the image, by the plain request where it must. Then 5% of the datagrams
# are lost in each direction during a windowed upload to a simulated device and to
# atftpd (when it can be fetched): the image
# arrives whole and the datagrams sent, counted by nft where they arrive, stay within a
# window's resend per loss. Every image is checked with cmp.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/checks.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/apctl.sh"
RUN_SECONDS=120
netlan_init
apctl="$CORVANE_BUILD_DIR/bin/corvane-apctl"
for tool in in.tftpd nft cmp python3 sha1sum; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
[ -x "$apctl" ] || { echo "FAIL: $apctl is not built"; exit 1; }
[ -x "$NETLAN_APSIM" ] || { echo "FAIL: $NETLAN_APSIM is not built"; exit 1; }

work=$(mktemp -d /tmp/corvane-tftpopt.XXXXXX)
chmod 0755 "$work"
trap 'netlan_cleanup; rm -rf "$work"' EXIT

netlan_host
netlan_device dev
dev="$NETLAN_PREFIX-dev"
netlan_link to0 10.236.0.1/24 dev 10.236.0.2/24
# .2 in.tftpd, .3 atftpd, .4 to .8 simulated devices.
for a in 3 4 5 6 7 8; do ip -n "$dev" addr add "10.236.0.$a/24" dev lan0; done

printf 'r ^/$ upload.bin\n' >"$work/remap"
mkdir "$work/root2" && chmod 0777 "$work/root2"
netlan_spawn "$dev" "$work/tftpd.log" in.tftpd -L -c -s -m "$work/remap" -a 10.236.0.2:69 "$work/root2"
cat >"$work/devices.json" <<'JSON'
{"devices": [
 {"ip": "10.236.0.4", "mac": "02-00-0A-EC-00-04", "tftp": {"options": "refuse"}},
 {"ip": "10.236.0.5", "mac": "02-00-0A-EC-00-05", "tftp": {"options": "ignore"}},
 {"ip": "10.236.0.6", "mac": "02-00-0A-EC-00-06", "tftp": {"options": "deaf"}},
 {"ip": "10.236.0.7", "mac": "02-00-0A-EC-00-07"},
 {"ip": "10.236.0.8", "mac": "02-00-0A-EC-00-08", "tftp": {"maxBlksize": 1024, "maxWindowsize": 4}}
]}
JSON
simlog="$work/apsim.log"
netlan_spawn "$dev" "$work/apsim.out" "$NETLAN_APSIM" --devices "$work/devices.json" --log "$simlog" \
    --tftp "$work/sim" --exit-after 280
for i in $(seq 1 100); do grep -q '"event":"ready"' "$simlog" 2>/dev/null && break; sleep 0.05; done
grep -q '"event":"ready","devices":5,.*"tftp":5' "$simlog" || fail "apsim did not start: $(cat "$work/apsim.out")"
netlan_wait_port "$dev" 69 10 || fail "in.tftpd did not start: $(cat "$work/tftpd.log")"

# 1,000,000 random bytes: 681 blocks of 1468 and a final 682nd of 292.
image="$work/fw.bin"
head -c 1000000 /dev/urandom >"$image"

# Prints the JSON summary's fields for the one device: outcome tftp_options blksize windowsize.
summary() {
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))[0]; print(r["outcome"], r["tftp_options"], r["blksize"], r["windowsize"])' "$1"
}

# --- in.tftpd: blksize and tsize agreed, no window
run tftpd 0 upgrade --json "$image" 10.236.0.2
same tftpd <(summary "$work/tftpd.out") "finished agreed 1468 1"
cmp -s "$image" "$work/root2/upload.bin" || fail "tftpd: not byte-identical"
rm -f "$work/root2/upload.bin"
run tftpd-off 0 upgrade --json --tftp-options off "$image" 10.236.0.2
same tftpd-off <(summary "$work/tftpd-off.out") "finished off 512 1"
cmp -s "$image" "$work/root2/upload.bin" || fail "tftpd-off: not byte-identical"
[ $failures -eq 0 ] && echo "ok: in.tftpd agrees to blksize 1468; --tftp-options off is the plain transfer"

# --- simulated devices: options taken, capped, refused, ignored, unanswered
# Prints, for one device address, the options of each write request it received, one
# request a line ("-" for none), then the outcome, size and digest of its last transfer.
requests() {
    python3 - "$simlog" "$1" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
for l in lines:
    if l.get("kind") == "TftpWriteRequest" and l["local"] == sys.argv[2] + ":69":
        print(l.get("options") or "-")
ends = [l for l in lines if l.get("event") == "tftpEnd" and l["local"].startswith(sys.argv[2] + ":")]
print(*(ends[-1][k] for k in ("outcome", "bytes", "sha1", "blksize", "windowsize")) if ends else "no transfer")
PY
}
digest=$(sha1sum "$image" | cut -d' ' -f1)
asked="blksize=1468 tsize=1000000 windowsize=8"
for a in 4 5 6 7 8; do
    run "sim$a" 0 upgrade --json --windowsize 8 "$image" "10.236.0.$a"
    cmp -s "$image" "$work/sim/10.236.0.$a.bin" || fail "sim$a: not byte-identical"
done
same refused <(summary "$work/sim4.out") "finished refused 512 1"
same ignored <(summary "$work/sim5.out") "finished ignored 512 1"
same unanswered <(summary "$work/sim6.out") "finished unanswered 512 1"
same taken <(summary "$work/sim7.out") "finished agreed 1468 8"
same capped <(summary "$work/sim8.out") "finished agreed 1024 4"
# Refused: one request with options, then exactly one plain one. Ignored: one request.
# Unanswered: two with options, then the plain one.
same refused-requests <(requests 10.236.0.4) "$asked
-
complete 1000000 $digest 512 1"
same ignored-requests <(requests 10.236.0.5) "$asked
complete 1000000 $digest 512 1"
same unanswered-requests <(requests 10.236.0.6) "$asked
$asked
-
complete 1000000 $digest 512 1"
same taken-requests <(requests 10.236.0.7) "$asked
complete 1000000 $digest 1468 8"
same capped-requests <(requests 10.236.0.8) "$asked
complete 1000000 $digest 1024 4"
grep -q '"kind":"TftpOptionAck".*"options":"blksize=1024 tsize=1000000 windowsize=4"' "$simlog" ||
    fail "capped: the OACK does not carry the device's maxima"
[ $failures -eq 0 ] && echo "ok: options taken and capped; refused, ignored and unanswered fall back to the plain transfer"

# --- 5% lost each way, windows of 16, against a simulated device: it answers a resent
# final block again, so even the final acknowledgement may be lost here. Counted where
# the datagrams arrive, before the drop.
ip netns exec "$dev" nft -f - <<'NFT' || exit 1
table inet simloss {
    counter fromhost { }
    chain input {
        type filter hook input priority -10; policy accept;
        iifname "lan0" ip daddr 10.236.0.7 udp sport 14321 counter name fromhost
        iifname "lan0" ip daddr 10.236.0.7 numgen random mod 20 == 0 drop
    }
}
NFT
ip netns exec "$NETLAN_HOST" nft -f - <<'NFT' || exit 1
table inet simloss {
    chain prerouting {
        type filter hook prerouting priority -10; policy accept;
        iifname "to0" ip saddr 10.236.0.7 udp dport 14321 numgen random mod 20 == 0 drop
    }
}
NFT
run simloss 0 upgrade --json "$image" 10.236.0.7
sent=$(ip netns exec "$dev" nft list counter inet simloss fromhost | awk '/packets/ { print $2 }')
ip netns exec "$dev" nft delete table inet simloss
ip netns exec "$NETLAN_HOST" nft delete table inet simloss
same simloss <(summary "$work/simloss.out") "finished agreed 1468 16"
cmp -s "$image" "$work/sim/10.236.0.7.bin" || fail "simloss: not byte-identical"
# 682 blocks and the request; each loss costs a window resent at most (two after a lost
# acknowledgement): measured 1097 to 1419 here; a resend storm sends many times that.
if [ -z "$sent" ] || [ "$sent" -lt 683 ] || [ "$sent" -gt 2000 ]; then
    fail "simloss: $sent datagrams for 682 blocks"
fi
[ $failures -eq 0 ] && echo "ok: 5% loss each way to a simulated device, windows of 16: $sent datagrams for 682 blocks"

# --- atftpd, unpacked from its package (installing it would replace tftpd-hpa)
atftpd=""
deb_dir="$work/atftpd"
mkdir -p "$deb_dir"
if (cd "$deb_dir" && timeout 60 apt-get download atftpd >/dev/null 2>&1) &&
    dpkg-deb -x "$deb_dir"/atftpd_*.deb "$deb_dir/root" 2>/dev/null; then
    atftpd="$deb_dir/root/usr/sbin/atftpd"
fi
if [ -z "$atftpd" ] || ! "$atftpd" --help >/dev/null 2>&1; then
    echo "SKIP: atftpd could not be fetched and unpacked here; its windowed checks did not run"
else
    mkdir "$work/root3" && chmod 0777 "$work/root3"
    netlan_spawn "$dev" "$work/atftpd.log" "$atftpd" --daemon --no-fork --logfile - --bind-address 10.236.0.3 \
        --port 69 "$work/root3"
    # atftpd refuses the file name "/" (access violation): here it becomes "f" on the wire.
    ip netns exec "$dev" nft -f - <<'NFT' || fail "the nft rule that renames the file"
table inet tftpname {
    chain input {
        type filter hook input priority -20; policy accept;
        ip daddr 10.236.0.3 udp dport 69 @th,64,32 0x00022f00 @th,80,8 set 0x66
    }
}
NFT
    for i in $(seq 1 100); do
        ip netns exec "$dev" ss -Hlun "src 10.236.0.3:69" | grep -q . && break
        sleep 0.05
    done
    run atftpd 0 upgrade --json "$image" 10.236.0.3
    same atftpd <(summary "$work/atftpd.out") "finished agreed 1468 16"
    cmp -s "$image" "$work/root3/f" || fail "atftpd: not byte-identical"
    [ $failures -eq 0 ] && echo "ok: atftpd agrees to blksize 1468 and windowsize 16"

    # --- 5% lost each way, windows of 16: counted where the datagrams arrive, before
    # the drop. The final acknowledgement is spared: a server that has finished answers
    # no resent final block, and that upload rightly ends in "Time Out".
    rm -f "$work/root3/f"
    ip netns exec "$dev" nft -f - <<'NFT' || exit 1
table inet tftploss {
    counter fromhost { }
    chain input {
        type filter hook input priority -10; policy accept;
        iifname "lan0" ip daddr 10.236.0.3 udp sport 14321 counter name fromhost
        iifname "lan0" ip daddr 10.236.0.3 numgen random mod 20 == 0 drop
    }
}
NFT
    ip netns exec "$NETLAN_HOST" nft -f - <<'NFT' || exit 1
table inet tftploss {
    chain prerouting {
        type filter hook prerouting priority -10; policy accept;
        iifname "to0" ip saddr 10.236.0.3 udp dport 14321 @th,64,16 4 @th,80,16 < 682 numgen random mod 20 == 0 drop
    }
}
NFT
    run loss 0 upgrade --json "$image" 10.236.0.3
    sent=$(ip netns exec "$dev" nft list counter inet tftploss fromhost | awk '/packets/ { print $2 }')
    ip netns exec "$dev" nft delete table inet tftploss
    ip netns exec "$NETLAN_HOST" nft delete table inet tftploss
    same loss <(summary "$work/loss.out") "finished agreed 1468 16"
    cmp -s "$image" "$work/root3/f" || fail "loss: not byte-identical"
    # 682 blocks and the request. Each loss costs a window resent (two after a lost
    # acknowledgement): measured 940 to 1530 here; a resend storm sends many times that.
    if [ -z "$sent" ] || [ "$sent" -lt 683 ] || [ "$sent" -gt 2000 ]; then
        fail "loss: $sent datagrams for 682 blocks"
    fi
    [ $failures -eq 0 ] && echo "ok: 5% loss each way, windows of 16: $sent datagrams for 682 blocks"

fi

if [ "$failures" -eq 0 ]; then echo "TFTP options: all checks passed"; exit 0; fi
echo "TFTP options: $failures failure(s)"
exit 1
