#!/usr/bin/env bash
# corvane-apctl upgrade and its TFTP options against real servers: in.tftpd agrees to
# blksize (and knows no windowsize), an atftpd unpacked from its Debian package agrees
# to blksize and windowsize; scripted peers refuse the options with error 8, ignore them
# or never answer them, and each still gets the image by the plain request. Then 5% of
# the datagrams are lost in each direction during a windowed upload to atftpd: the image
# arrives whole and the datagrams sent, counted by nft where they arrive, stay within a
# window's resend per loss. Every image is checked with cmp.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/checks.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/apctl.sh"
RUN_SECONDS=120
netlan_init
apctl="$CORVANE_BUILD_DIR/bin/corvane-apctl"
for tool in in.tftpd nft cmp python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
[ -x "$apctl" ] || { echo "FAIL: $apctl is not built"; exit 1; }

work=$(mktemp -d /tmp/corvane-tftpopt.XXXXXX)
chmod 0755 "$work"
trap 'netlan_cleanup; rm -rf "$work"' EXIT

netlan_host
netlan_device dev
dev="$NETLAN_PREFIX-dev"
netlan_link to0 10.236.0.1/24 dev 10.236.0.2/24
# .2 in.tftpd, .3 atftpd, .4 .5 .6 the scripted peers.
for a in 3 4 5 6; do ip -n "$dev" addr add "10.236.0.$a/24" dev lan0; done

printf 'r ^/$ upload.bin\n' >"$work/remap"
mkdir "$work/root2" && chmod 0777 "$work/root2"
netlan_spawn "$dev" "$work/tftpd.log" in.tftpd -L -c -s -m "$work/remap" -a 10.236.0.2:69 "$work/root2"
peerlog="$work/peer.log"
netlan_spawn "$dev" "$work/peer.err" python3 "$CORVANE_SOURCE_DIR/tests/e2e/lib/tftppeer.py" "$peerlog" 100 \
    10.236.0.4=refuses 10.236.0.5=ignores 10.236.0.6=deaf
for i in $(seq 1 100); do grep -q '^ready' "$peerlog" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready' "$peerlog" || fail "the scripted peer did not start: $(cat "$work/peer.err")"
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

# --- the fallbacks: error 8, a plain acknowledgement, silence
for a in 4 5 6; do
    run "peer$a" 0 upgrade --json --windowsize 8 "$image" "10.236.0.$a"
    cmp -s "$image" "$peerlog.10.236.0.$a.bin" || fail "peer$a: not byte-identical"
done
same refused <(summary "$work/peer4.out") "finished refused 512 1"
same ignored <(summary "$work/peer5.out") "finished ignored 512 1"
same unanswered <(summary "$work/peer6.out") "finished unanswered 512 1"
# The refusing peer got one request with options, then exactly one plain request.
python3 - "$peerlog" <<'PY' || fail "refused: the requests"
import sys
requests = [l for l in open(sys.argv[1]) if l.startswith("10.236.0.4 recv 2 ")]
assert len(requests) == 2, requests
PY
# The deaf peer heard two option requests, then the plain one.
python3 - "$peerlog" <<'PY' || fail "unanswered: the requests"
import sys
requests = [l for l in open(sys.argv[1]) if l.startswith("10.236.0.6 recv 2 ")]
assert len(requests) == 3, requests
PY
[ $failures -eq 0 ] && echo "ok: refused, ignored and unanswered options fall back to the plain transfer"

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
