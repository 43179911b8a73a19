#!/usr/bin/env bash
# What one lost datagram at the start of an upload costs: corvane-apctl upgrade of a
# 1 MiB image to the real in.tftpd across a veth pair, with nft in the device namespace
# dropping, once per upload, nothing (none), the first write request (request) or the
# server's first answer (answer). Each row runs
#   mac   the device named by its MAC: found by a search, whose round trip seeds the
#         write request's resend wait
#   ip    the device named by its address: no search, the wait starts at 1 s
# and, with BASELINE (another build's corvane-apctl, e.g. one from before the seed), the
# same two as base-mac and base-ip. The figure is the summary's SECONDS (from the write
# request to the result; the search is not in it). Every round runs every row and
# client once, the clients in an order that rotates from round to round; printed per
# row: the median over the rounds with the spread (min-max), and the ratios of mac to ip
# and, with a baseline, of mac to base-mac and ip to base-ip, round by round, as medians
# with their spread. Every upload is checked with cmp and bounded in time; a run in
# which an upload failed says so and exits 1.
#
#   sudo bash bench/tftp_upload/first_loss.sh [BUILD_DIR] [ROUNDS]
# Environment: SIZE (1048576), LIMIT (seconds per upload, 30), BASELINE, RESULTS
# (directory for the per-upload lines).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/dev}
runs=${2:-7}
size=${SIZE:-1048576}
limit=${LIMIT:-30}
baseline=${BASELINE:-}
apctl="$build/bin/corvane-apctl"
apsim="$build/bin/corvane-apsim"
source "$source_dir/tests/e2e/lib/netlan.sh"
netlan_init

for tool in in.tftpd nft cmp timeout python3; do
    command -v "$tool" >/dev/null || { echo "first_loss.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
for program in "$apctl" "$apsim" ${baseline:+"$baseline"}; do
    [ -x "$program" ] || { echo "first_loss.sh: build corvane-apctl and corvane-apsim first ($program)" >&2; exit 1; }
done
[ "$runs" -ge 1 ] 2>/dev/null && [ "$runs" -le 50 ] || { echo "first_loss.sh: ROUNDS is 1 to 50" >&2; exit 1; }
[ "$size" -ge 1 ] 2>/dev/null && [ "$size" -le 16000000 ] || { echo "first_loss.sh: SIZE is 1 to 16000000" >&2; exit 1; }

work=$(mktemp -d /tmp/corvane-firstloss.XXXXXX)
chmod 0755 "$work"
results=${RESULTS:-$work/results}
mkdir -p "$results"
trap 'netlan_cleanup; rm -rf "$work/root" "$work/fw.bin"' EXIT

netlan_host
netlan_device dev
dev="$NETLAN_PREFIX-dev"
netlan_link to0 10.239.0.1/24 dev 10.239.0.2/24
cat >"$work/devices.json" <<'JSON'
{"devices": [{"ip": "10.239.0.2", "mac": "02-00-0A-EF-00-02", "name": "Bench"}]}
JSON
netlan_spawn "$dev" "$work/apsim.out" "$apsim" --devices "$work/devices.json" --log /dev/null --exit-after 3600
netlan_wait_port "$dev" 4000 5 || { echo "first_loss.sh: corvane-apsim did not start" >&2; exit 1; }
printf 'r ^/$ upload.bin\n' >"$work/remap"
mkdir "$work/root" && chmod 0777 "$work/root"
netlan_spawn "$dev" "$work/tftpd.log" in.tftpd -L -c -s -m "$work/remap" -a 10.239.0.2:69 "$work/root"
netlan_wait_port "$dev" 69 5 || { echo "first_loss.sh: in.tftpd did not start" >&2; exit 1; }
head -c "$size" /dev/urandom >"$work/fw.bin"

# drop ROW: the nft table that drops the row's datagram once, with a counter of drops
drop() {
    ip netns exec "$dev" nft delete table inet firstloss 2>/dev/null
    local rule
    case $1 in
    none) return 0 ;;
    request) rule="type filter hook input priority -20; policy accept;
        ip daddr 10.239.0.2 udp dport 69 numgen inc mod 1000000 == 0 counter name dropped drop" ;;
    answer) rule="type filter hook output priority -20; policy accept;
        ip saddr 10.239.0.2 udp sport != 69 udp dport 14321 numgen inc mod 1000000 == 0 counter name dropped drop" ;;
    esac
    ip netns exec "$dev" nft -f - <<NFT
table inet firstloss {
    counter dropped { }
    chain c {
        $rule
    }
}
NFT
}
dropped() {
    ip netns exec "$dev" nft list counter inet firstloss dropped 2>/dev/null | awk '/packets/ { print $2 }'
}

clients="mac ip"
[ -n "$baseline" ] && clients="mac ip base-mac base-ip"
rows="none request answer"
failed=0
: >"$results/uploads.txt"
for round in $(seq 1 "$runs"); do
    order=$(python3 -c 'import sys; c=sys.argv[2].split(); r=int(sys.argv[1]) % len(c); print(" ".join(c[r:]+c[:r]))' "$round" "$clients")
    for row in $rows; do
        for client in $order; do
            program=$apctl
            case $client in base-*) program=$baseline ;; esac
            target=10.239.0.2
            case $client in *mac) target=02-00-0A-EF-00-02 ;; esac
            drop "$row"
            rm -f "$work/root/upload.bin"
            timeout "$limit" ip netns exec "$NETLAN_HOST" "$program" upgrade --json "$work/fw.bin" "$target" --wait 2 \
                >"$work/out.json" 2>"$work/err.txt"
            status=$?
            lost=$(dropped)
            seconds=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))[0]; print(r["seconds"] if r["ok"] else "failed")' "$work/out.json" 2>/dev/null)
            if [ "$status" -ne 0 ] || [ "$seconds" = failed ] || [ -z "$seconds" ] || ! cmp -s "$work/fw.bin" "$work/root/upload.bin"; then
                echo "first_loss.sh: round $round $row $client: status $status, $(tr '\n' ' ' <"$work/err.txt")" >&2
                failed=$((failed + 1))
                seconds=failed
            fi
            if [ "$row" != none ] && [ "${lost:-0}" != 1 ]; then
                echo "first_loss.sh: round $round $row $client: $lost datagrams dropped, not 1" >&2
                failed=$((failed + 1))
            fi
            echo "$round $row $client $seconds" >>"$results/uploads.txt"
        done
    done
done
ip netns exec "$dev" nft delete table inet firstloss 2>/dev/null

python3 - "$results/uploads.txt" "$clients" "$rows" <<'PY'
import statistics, sys
lines = [l.split() for l in open(sys.argv[1])]
clients, rows = sys.argv[2].split(), sys.argv[3].split()
t = {}
for rnd, row, client, s in lines:
    if s != "failed":
        t[(int(rnd), row, client)] = float(s)
rounds = sorted({int(l[0]) for l in lines})
def spread(values, fmt):
    if not values:
        return "-"
    return (fmt + " [" + fmt + "-" + fmt + "]") % (statistics.median(values), min(values), max(values))
print("seconds from the write request to the result, median [min-max] over %d rounds" % len(rounds))
print("%-8s" % "row" + "".join("%-22s" % c for c in clients))
for row in rows:
    print("%-8s" % row + "".join("%-22s" % spread([t[(r, row, c)] for r in rounds if (r, row, c) in t], "%.3f") for c in clients))
pairs = [("mac", "ip")]
if "base-mac" in clients:
    pairs += [("mac", "base-mac"), ("ip", "base-ip")]
print("\nratios round by round, median [min-max]")
for row in rows:
    parts = []
    for a, b in pairs:
        ratios = [t[(r, row, a)] / t[(r, row, b)] for r in rounds if (r, row, a) in t and (r, row, b) in t and t[(r, row, b)] > 0]
        parts.append("%s/%s %s" % (a, b, spread(ratios, "%.2f")))
    print("%-8s" % row + "   ".join(parts))
PY
echo "per-upload lines: $results/uploads.txt"
if [ "$failed" -gt 0 ]; then echo "first_loss.sh: $failed upload(s) failed"; exit 1; fi
