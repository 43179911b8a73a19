#!/usr/bin/env bash
# corvane-apctl upgrade against real in.tftpd servers in a device namespace: three devices
# in a row receive byte-identical files; a silent address and a server that refuses the
# write end in their outcome texts; missing, empty and unreadable images and bad device
# addresses are refused before anything is sent; a terminal gets a progress bar.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/apctl.sh"
RUN_SECONDS=120
apctl="$CORVANE_BUILD_DIR/bin/corvane-apctl"
e2e_prologue apctl-fw in.tftpd nft cmp script -- "$apctl"


netlan_host
netlan_device dev
dev="$NETLAN_PREFIX-dev"
netlan_link fw0 10.231.0.1/24 dev 10.231.0.2/24
# .2 .3 .4 take uploads; .5 is an address where nothing answers; .6 refuses to create files.
# .7 and .8 are a scripted peer's: one that only repeats its last acknowledgement, one
# that explains its error in words of its own.
for a in 3 4 5 6 7 8; do ip -n "$dev" addr add "10.231.0.$a/24" dev lan0; done
ip netns exec "$dev" nft -f - <<'NFT' || exit 1
table inet apctltest {
    chain input {
        type filter hook input priority 0; policy accept;
        ip daddr 10.231.0.5 udp dport 69 drop
    }
}
NFT
printf 'r ^/$ upload.bin\n' >"$work/remap"
server() { # last address byte, extra in.tftpd options
    local root="$work/root$1"
    mkdir "$root" && chmod 0777 "$root"
    netlan_spawn "$dev" "$work/tftpd$1.log" in.tftpd -L -s -m "$work/remap" -T 3000000 $2 -a "10.231.0.$1:69" "$root"
    local i
    for i in $(seq 1 100); do
        ip netns exec "$dev" ss -Hlun "src 10.231.0.$1:69" | grep -q . && return 0
        sleep 0.05
    done
    fail "in.tftpd on 10.231.0.$1 did not start: $(cat "$work/tftpd$1.log")"
}
server 2 -c
server 3 -c
server 4 -c
server 6 ""
peerlog="$work/peer.log"
netlan_spawn "$dev" "$work/peer.err" python3 "$CORVANE_SOURCE_DIR/tests/e2e/lib/tftppeer.py" "$peerlog" 200 \
    10.231.0.7=repeat 10.231.0.8=explain
for i in $(seq 1 100); do grep -q '^ready' "$peerlog" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready' "$peerlog" || fail "the scripted peer did not start: $(cat "$work/peer.err")"

# 1,000,000 random bytes: a final block of 64 bytes after 1953 full ones.
image="$work/fw.bin"
head -c 1000000 /dev/urandom >"$image"

run three 0 upgrade "$image" 10.231.0.2 10.231.0.3 10.231.0.4
for a in 2 3 4; do
    cmp -s "$image" "$work/root$a/upload.bin" || fail "three: 10.231.0.$a did not get a byte-identical image"
done
python3 - "$work/three.out" <<'PY' || fail "three: the summary"
import sys
rows = [l.split(None, 7) for l in open(sys.argv[1]).read().splitlines()]
assert rows[0] == ['DEVICE', 'NAME', 'MAC', 'STATUS', 'SECONDS', 'BYTES', 'OPTIONS', 'RESULT'], rows
# Addresses as named: no search, so no name or MAC to show.
assert all(r[1:3] == ['-', '-'] for r in rows[1:]), rows
rows = [r[:1] + r[3:] for r in rows]
assert [r[0] for r in rows[1:]] == ['10.231.0.2', '10.231.0.3', '10.231.0.4'], rows
# in.tftpd takes blksize and tsize, not windowsize.
for r in rows[1:]:
    assert r[1] == 'ok' and float(r[2]) >= 0 and r[3] == '1000000' and r[5] == 'Data transmit finish', r
    assert r[4] == 'blksize=1468,windowsize=1', r
PY
# Standard error is no terminal here: one line per device at its start and at its end.
same three-progress <(grep '^10.231.0.3: ' "$work/three.err") "$(printf '%s\n' \
    "10.231.0.3: sending 1000000 bytes" "10.231.0.3: Data transmit finish")"

rm -f "$work"/root*/upload.bin
run mixed 1 upgrade "$image" 10.231.0.5 10.231.0.6 10.231.0.2
cmp -s "$image" "$work/root2/upload.bin" || fail "mixed: the device after two failures did not get the image"
python3 - "$work/mixed.out" <<'PY' || fail "mixed: the summary"
import sys
rows = [l.split(None, 7) for l in open(sys.argv[1]).read().splitlines()]
assert rows[0] == ['DEVICE', 'NAME', 'MAC', 'STATUS', 'SECONDS', 'BYTES', 'OPTIONS', 'RESULT'], rows
# Addresses as named: no search, so no name or MAC to show.
assert all(r[1:3] == ['-', '-'] for r in rows[1:]), rows
rows = [r[:1] + r[3:] for r in rows]
# Two option requests unanswered, then the plain request for the rest of the time-out.
assert rows[1][:2] == ['10.231.0.5', 'failed'] and rows[1][3:] == ['0', 'unanswered', 'Time Out'], rows
# Five seconds without progress.
assert 4.9 <= float(rows[1][2]), rows
# The server refuses to create the file; its error code picks the utility's text.
assert rows[2][:2] == ['10.231.0.6', 'failed'] and rows[2][5] in (
    'File not found.', 'Access violation.'), rows
assert rows[3][:2] == ['10.231.0.2', 'ok'] and rows[3][3:] == ['1000000', 'blksize=1468,windowsize=1',
                                                          'Data transmit finish'], rows
assert len(rows) == 4, rows
PY

# The same rules as the window: a repeated acknowledgement is never answered and holds
# off no time-out; a device's own words for error code 0 are its outcome.
head -c 5000 /dev/urandom >"$work/small.bin"
run peer 1 upgrade --json "$work/small.bin" 10.231.0.7 10.231.0.8
python3 - "$work/peer.out" "$peerlog" <<'PY' || fail "peer: the outcomes"
import json, sys
rows = {r["device"]: r for r in json.load(open(sys.argv[1]))}
r = rows["10.231.0.7"]
assert (r["outcome"], r["result"], r["bytes"]) == ("timed-out", "Time Out", 1024), r
# Five seconds after the last progress, though the device went on repeating itself.
assert 4.9 <= r["seconds"] < 20, r
r = rows["10.231.0.8"]
assert (r["outcome"], r["result"], r["tftp_error"]) == ("device-error", "Image signature invalid", 0), r
log = [l.split() for l in open(sys.argv[2]) if l.startswith("10.231.0.7 ")]
block3 = [float(l[4]) for l in log if l[1:4] == ["recv", "3", "3"]]
repeats = [float(l[4]) for l in log if l[1:4] == ["sent", "4", "2"] and block3 and float(l[4]) >= block3[0]]
# Resent by the timer only: its waits double from the round trip to 1 s within the
# five seconds, about a dozen copies, not one per repeat plus more.
assert len(repeats) >= 5, repeats
assert 2 <= len(block3) <= 16, block3
PY

# --adapter binds to the adapter's address.
rm -f "$work/root3/upload.bin"
run adapter 0 upgrade --adapter fw0 "$image" 10.231.0.3
cmp -s "$image" "$work/root3/upload.bin" || fail "adapter: not byte-identical"
run adapter-unknown 2 upgrade --adapter fw9 "$image" 10.231.0.3
says adapter-unknown "$work/adapter-unknown.err" "fw9 is not a usable adapter"

# Refused before anything is sent.
: >"$work/empty.bin"
cp "$image" "$work/locked.bin"
chmod 0000 "$work/locked.bin"
run missing 2 upgrade "$work/none.bin" 10.231.0.2
same missing "$work/missing.err" "corvane-apctl: $work/none.bin: No such file or directory"
run directory 2 upgrade "$work" 10.231.0.2
same directory "$work/directory.err" "corvane-apctl: $work: file to open is a directory"
run empty 2 upgrade "$work/empty.bin" 10.231.0.2
same empty "$work/empty.err" "corvane-apctl: $work/empty.bin: This file is empty."
# Root reads every file; the check only bites for other users.
if [ "$(id -u)" -ne 0 ]; then
    run unreadable 2 upgrade "$work/locked.bin" 10.231.0.2
    says unreadable "$work/unreadable.err" "Permission denied"
fi
run bad-device 2 upgrade "$image" 10.231.0.2 ap-lobby
says bad-device "$work/bad-device.err" "'ap-lobby' is neither a device's IP address"
run no-device 2 upgrade "$image"
for name in missing directory empty bad-device no-device; do
    [ -s "$work/$name.out" ] && fail "$name: printed data: $(cat "$work/$name.out")"
done

# On a terminal, a bar redrawn in place.
rm -f "$work/root4/upload.bin"
TERM=dumb script -qec "ip netns exec $NETLAN_HOST $apctl upgrade $image 10.231.0.4" "$work/tty.log" >/dev/null 2>&1 ||
    fail "tty: the upgrade failed: $(tr '\r' '\n' <"$work/tty.log" | tail -n 5)"
cmp -s "$image" "$work/root4/upload.bin" || fail "tty: not byte-identical"
grep -qF $'\r10.231.0.4 [##############################] 100%' "$work/tty.log" || fail "tty: no full progress bar"
grep -qF $'\r10.231.0.4 [' "$work/tty.log" && ! grep -q '^10.231.0.4: [0-9]*%' "$work/tty.log" ||
    fail "tty: plain progress lines on a terminal"

if [ "$failures" -eq 0 ]; then echo "corvane-apctl upgrade: all checks passed"; exit 0; fi
echo "corvane-apctl upgrade: $failures failure(s)"
exit 1
