#!/usr/bin/env bash
# corvane-apctl upgrade with TFTP options against the peer clients, each with its best
# options, across a veth pair, against in.tftpd and against an atftpd unpacked from its
# Debian package into the bench's build folder (installing the package would remove
# tftpd-hpa and stop every in.tftpd on the machine). Rows:
#   lockstep   512-byte blocks, one at a time (apctl --tftp-options off)
#   blksize    blksize 1468, one block at a time (apctl --windowsize 1)
#   window8    blksize 1468 and windowsize 8 (atftpd only: in.tftpd takes no window)
#   window32   blksize 1468 and windowsize 32 (atftpd only)
# and for each row a plain-socket floor: windows of the row's datagrams, each answered
# by one 4-byte datagram, between two blocking sockets (udp_rtt). Then, with LOSS% of
# the datagrams dropped at random in each direction where they arrive, apctl with its
# default options and the peers with their best, against each server. Every round times
# every client once in an order that rotates from round to round; printed per row:
# medians over the rounds of MB/s with their spread, apctl's time over the fastest
# peer's of the same round, and apctl's share of the floor. Every upload is checked
# with cmp and bounded in time; a run in which a measurement failed says so, exits 1.
#
#   sudo bash bench/tftp_upload/options.sh [BUILD_DIR] [ROUNDS] [LOSS_ROUNDS]
# A peer that does not finish under loss within LIMIT is reported, not counted as a
# failed run; any failure of apctl's is.
# Environment: SIZE (4194304), LOSS (1), LIMIT (seconds per upload, 60), ATFTPD_DEB (a
# downloaded atftpd .deb; otherwise apt-get download fetches one), RESULTS (directory),
# BASELINE (another build's corvane-apctl: it runs as "base" with apctl's options in
# every row, is no peer, and each row gives apctl's time over its own round by round),
# ROWS (which of "lockstep blksize window8 window32" to run; all by default).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/dev}
runs=${2:-5}
loss_runs=${3:-3}
size=${SIZE:-4194304}
loss=${LOSS:-1}
limit=${LIMIT:-60}
apctl="$build/bin/corvane-apctl"
rtt_tool="$build/bench/tftp_upload/udp_rtt"
baseline=${BASELINE:-}
rows=${ROWS:-lockstep blksize window8 window32}
source "$source_dir/tests/e2e/lib/netlan.sh"
netlan_init

for tool in in.tftpd tftp curl atftp busybox nft cmp timeout dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "options.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
for program in "$rtt_tool" "$apctl" ${baseline:+"$baseline"}; do
    [ -x "$program" ] || { echo "options.sh: build udp_rtt and corvane-apctl first ($program)" >&2; exit 1; }
done
[ "$runs" -ge 1 ] 2>/dev/null && [ "$runs" -le 50 ] || { echo "options.sh: ROUNDS is 1 to 50" >&2; exit 1; }
[ "$loss_runs" -ge 0 ] 2>/dev/null && [ "$loss_runs" -le 20 ] || { echo "options.sh: LOSS_ROUNDS is 0 to 20" >&2; exit 1; }
[ "$size" -ge 1 ] 2>/dev/null && [ "$size" -le 16776703 ] || { echo "options.sh: SIZE is 1 to 16776703" >&2; exit 1; }
for row in $rows; do
    case $row in lockstep | blksize | window8 | window32) ;; *) echo "options.sh: no row $row" >&2; exit 1 ;; esac
done
[ "$loss" -ge 0 ] 2>/dev/null && [ "$loss" -le 50 ] || { echo "options.sh: LOSS is 0 to 50" >&2; exit 1; }

# atftpd from its package, unpacked where the bench is built.
atftpd_dir="$build/bench/tftp_upload/atftpd"
atftpd="$atftpd_dir/usr/sbin/atftpd"
if [ ! -x "$atftpd" ]; then
    deb=${ATFTPD_DEB:-}
    if [ -z "$deb" ]; then
        mkdir -p "$atftpd_dir.deb" && (cd "$atftpd_dir.deb" && timeout 120 apt-get download atftpd >/dev/null 2>&1)
        deb=$(ls "$atftpd_dir.deb"/atftpd_*.deb 2>/dev/null | head -n 1)
    fi
    [ -n "$deb" ] && dpkg-deb -x "$deb" "$atftpd_dir" ||
        { echo "options.sh: no atftpd package to unpack (set ATFTPD_DEB)" >&2; exit 1; }
fi

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/corvane-optbench.XXXXXX")
chmod 0755 "$work"
results_dir=${RESULTS:-$build/bench-results/tftp_options-$(date -u +%Y%m%dT%H%M%SZ)}
mkdir -p "$results_dir" || exit 1
trap 'netlan_cleanup; rm -rf "$work"' EXIT
failed=0
image="$work/image.bin"
head -c "$size" /dev/urandom >"$image"

netlan_host
netlan_device dev
dev_ns="$NETLAN_PREFIX-dev"
netlan_link bv0 10.233.0.1/24 dev 10.233.0.2/24
ip -n "$dev_ns" addr add 10.233.0.3/24 dev lan0
printf 'r .* upload.bin\n' >"$work/remap"
mkdir -p "$work/root-tftpd" "$work/root-atftpd" && chmod 0777 "$work/root-tftpd" "$work/root-atftpd"
netlan_spawn "$dev_ns" "$work/tftpd.log" in.tftpd -L -c -s -m "$work/remap" -a 10.233.0.2:69 "$work/root-tftpd"
netlan_spawn "$dev_ns" "$work/atftpd.log" "$atftpd" --daemon --no-fork --logfile /dev/null \
    --bind-address 10.233.0.3 --port 69 "$work/root-atftpd"
# atftpd refuses the write name "/" with an access violation: on the wire it becomes
# "u", and the peers write "u" as well.
ip netns exec "$dev_ns" nft -f - <<'NFT' || exit 1
table inet benchname {
    chain input {
        type filter hook input priority -20; policy accept;
        ip daddr 10.233.0.3 udp dport 69 @th,64,32 0x00022f00 @th,80,8 set 0x75
    }
}
NFT
netlan_wait_port "$dev_ns" 69 10 || { echo "options.sh: the servers did not start" >&2; exit 1; }
sleep 0.3

# Prints "real cpu ok": ok 1 byte-identical, 0 error or different bytes, 2 out of time.
measure() { # root file cmd...
    local root=$1 file=$2 rc ok=1 i TIMEFORMAT='%R %U %S'
    shift 2
    rm -f "$root/$file"
    { time timeout -k 2 "$limit" ip netns exec "$NETLAN_HOST" "$@" >"$work/client.out" 2>"$work/client.err"; } 2>"$work/time"
    rc=$?
    for i in $(seq 1 100); do
        [ "$(stat -c %s "$root/$file" 2>/dev/null)" = "$size" ] && break
        sleep 0.02
    done
    if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then ok=2
    elif [ $rc -ne 0 ] || ! cmp -s "$image" "$root/$file"; then ok=0; fi
    awk -v ok=$ok '{ printf "%s %.3f %d\n", $1, $2 + $3, ok }' "$work/time"
}

# The clients of a row with their options: "name|command words" (IMG, SRV, NAME replaced).
clients_of() { # row server
    clients_of_row "$@" | while IFS= read -r line; do
        echo "$line"
        [ -n "$baseline" ] && [ "${line%%|*}" = apctl ] && echo "base|$baseline ${line#*|$apctl }"
    done
}
clients_of_row() { # row server
    case $1 in
        lockstep) printf '%s\n' "apctl|$apctl upgrade --tftp-options off IMG SRV" \
            "tftp-hpa|tftp -m binary SRV -c put IMG NAME" "curl|curl -sS --tftp-no-options -T IMG tftp://SRV/NAME" \
            "atftp|atftp -p -l IMG -r NAME SRV" "busybox|busybox tftp -p -l IMG -r NAME SRV" ;;
        blksize) printf '%s\n' "apctl|$apctl upgrade --windowsize 1 IMG SRV" \
            "curl|curl -sS --tftp-blksize 1468 -T IMG tftp://SRV/NAME" \
            "atftp|atftp --option blksize_1468 -p -l IMG -r NAME SRV" "busybox|busybox tftp -b 1468 -p -l IMG -r NAME SRV" ;;
        window8 | window32 | best)
            local w=${1#window}
            [ "$1" = best ] && w=16
            printf '%s\n' "apctl|$apctl upgrade --windowsize $w IMG SRV" \
                "atftp|atftp --option blksize_1468 --option windowsize_$w -p -l IMG -r NAME SRV"
            if [ "$1" = best ]; then
                printf '%s\n' "curl|curl -sS --tftp-blksize 1468 -T IMG tftp://SRV/NAME" \
                    "busybox|busybox tftp -b 1468 -p -l IMG -r NAME SRV"
            fi ;;
    esac
}

run_one() { # server row client-line -> "real cpu ok"
    local server=$1 line=$3 ip root file name cmd words=() w
    case $server in
        tftpd) ip=10.233.0.2 root="$work/root-tftpd" file=upload.bin name=upload.bin ;;
        atftpd) ip=10.233.0.3 root="$work/root-atftpd" file=u name=u ;;
    esac
    cmd=${line#*|}
    cmd=${cmd//IMG/$image}
    cmd=${cmd//SRV/$ip}
    cmd=${cmd//NAME/$name}
    # atftp takes each option as one argument with a space in it.
    for w in $cmd; do words+=("${w//_/ }"); done
    measure "$root" "$file" "${words[@]}"
}

floor_mbs() { # block window -> MB/s between two plain sockets, windows of `window` blocks
    netlan_spawn "$dev_ns" "$work/echo.log" "$rtt_tool" echo 10.233.0.2 7000 30 "$2"
    local pid=${NETLAN_PIDS[-1]} rtt
    netlan_wait_port "$dev_ns" 7000 5 && rtt=$(timeout 20 ip netns exec "$NETLAN_HOST" "$rtt_tool" ping 10.233.0.2 7000 400 10 "$1" "$2")
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ -n "$rtt" ] && awk -v b="$1" -v w="$2" -v r="$rtt" 'BEGIN { printf "%.2f\n", b * w / r }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (NR) printf "%.2f..%.2f", lo, hi; else print "-" }'; }

# results lines: server row round client real cpu ok
bench_rows() { # results server rows...
    local results=$1 server=$2 row r k n line
    shift 2
    for row in "$@"; do
        mapfile -t lines < <(clients_of "$row" "$server")
        n=${#lines[@]}
        for r in $(seq 1 "$runs"); do
            for k in $(seq 0 $((n - 1))); do
                line=${lines[$(((r + k) % n))]}
                echo "$server $row $r ${line%%|*} $(run_one "$server" "$row" "$line")" >>"$results"
            done
        done
    done
}

show_rows() { # results server label rows...
    local results=$1 server=$2 label=$3 row c floor block window
    shift 3
    echo
    echo "== $label: $runs rounds of $size bytes"
    for row in "$@"; do
        block=1468 window=1
        case $row in lockstep) block=512 ;; window8) window=8 ;; window32) window=32 ;; esac
        # in.tftpd takes no window: its best is blksize alone.
        [ "$row" = best ] && [ "$server" = atftpd ] && window=16
        floor=$(floor_mbs $block $window)
        echo "   -- $row (plain-socket floor ${floor:-?} MB/s for windows of $window x $block B)"
        awk -v s=$server -v w=$row '$1 == s && $2 == w && $7 != 1 { print "     FAILED: round " $3 " " $4 " (ok=" $7 ", " $5 " s)" }' "$results"
        # A peer that fails under loss is a figure; a failure of ours fails the run.
        awk -v s=$server -v w=$row '$1 == s && $2 == w && $7 != 1 && ($4 == "apctl" || !lossy) { bad = 1 } END { exit !bad }' \
            lossy="${LOSSY:-0}" "$results" && failed=1
        for c in $(awk -v s=$server -v w=$row '$1 == s && $2 == w { print $4 }' "$results" | awk '!seen[$0]++'); do
            local mbs
            mbs=$(awk -v s=$server -v w=$row -v c=$c -v z=$size '$1 == s && $2 == w && $4 == c && $7 == 1 { print z / $5 / 1e6 }' "$results")
            printf '     %-9s %7.2f MB/s [%s]' "$c" "$(median <<<"$mbs")" "$(spread <<<"$mbs")"
            [ -n "$floor" ] && printf '  %5.2f of the floor' "$(awk -v m="$(median <<<"$mbs")" -v f="$floor" 'BEGIN { print m / f }')"
            echo
        done
        # apctl's time over the fastest peer's, round by round.
        local ratios
        ratios=$(awk -v s=$server -v w=$row '$1 == s && $2 == w && $7 == 1 {
                if ($4 == "apctl") mine[$3] = $5; else if ($4 != "base" && (!($3 in best) || $5 < best[$3])) best[$3] = $5 }
            END { for (r in mine) if (r in best) print mine[r] / best[r] }' "$results")
        printf '     apctl time / fastest peer of the round: %s [%s]\n' "$(median <<<"$ratios")" "$(spread <<<"$ratios")"
        if [ -n "$baseline" ]; then
            ratios=$(awk -v s=$server -v w=$row '$1 == s && $2 == w && $7 == 1 {
                    if ($4 == "apctl") mine[$3] = $5; else if ($4 == "base") base[$3] = $5 }
                END { for (r in mine) if (r in base) print mine[r] / base[r] }' "$results")
            printf '     apctl time / base of the round: %s [%s]\n' "$(median <<<"$ratios")" "$(spread <<<"$ratios")"
        fi
    done
}

set_loss() { # rate
    ip netns exec "$dev_ns" nft delete table inet benchloss 2>/dev/null
    ip netns exec "$NETLAN_HOST" nft delete table inet benchloss 2>/dev/null
    [ "$1" -eq 0 ] && return 0
    ip netns exec "$dev_ns" nft -f - <<NFT || return 1
table inet benchloss {
    chain input {
        type filter hook input priority -10; policy accept;
        iifname "lan0" numgen random mod 100 < $1 drop
    }
}
NFT
    ip netns exec "$NETLAN_HOST" nft -f - <<NFT || return 1
table inet benchloss {
    chain prerouting {
        type filter hook prerouting priority -10; policy accept;
        iifname "bv0" numgen random mod 100 < $1 drop
    }
}
NFT
}

results="$results_dir/rows"
: >"$results"
# in.tftpd takes no window.
tftpd_rows=$(for row in $rows; do case $row in lockstep | blksize) echo "$row" ;; esac; done)
bench_rows "$results" tftpd $tftpd_rows
bench_rows "$results" atftpd $rows
show_rows "$results" tftpd "in.tftpd over veth" $tftpd_rows
show_rows "$results" atftpd "atftpd over veth" $rows

if [ "$loss_runs" -gt 0 ]; then
    lossy="$results_dir/loss"
    : >"$lossy"
    saved=$runs
    runs=$loss_runs
    for server in tftpd atftpd; do
        bench_rows "$lossy.0" $server best
        set_loss "$loss" || { echo "options.sh: nftables refused the loss rules" >&2; exit 1; }
        bench_rows "$lossy" $server best
        set_loss 0
    done
    show_rows "$lossy.0" tftpd "in.tftpd, no loss, default options (blksize; no window there)" best
    LOSSY=1 show_rows "$lossy" tftpd "in.tftpd, $loss% loss each way" best
    show_rows "$lossy.0" atftpd "atftpd, no loss, default options (window 16)" best
    LOSSY=1 show_rows "$lossy" atftpd "atftpd, $loss% loss each way" best
    echo
    for server in tftpd atftpd; do
        for c in apctl ${baseline:+base} atftp curl busybox; do
            t0=$(awk -v s=$server -v c=$c '$1 == s && $4 == c && $7 == 1 { print $5 }' "$lossy.0" | median)
            t1=$(awk -v s=$server -v c=$c '$1 == s && $4 == c && $7 == 1 { print $5 }' "$lossy" | median)
            printf '   %-7s %-8s %s%% loss / lossless: %s (%s s / %s s)\n' "$server" "$c" "$loss" \
                "$(awk -v a="$t1" -v b="$t0" 'BEGIN { if (b > 0 && a != "nan") printf "%.2f", a / b; else print "-" }')" "$t1" "$t0"
        done
    done
    runs=$saved
fi
echo
echo "per-round lines (server row round client real-s cpu-s ok): $results_dir"
[ $failed -eq 0 ] || { echo "options.sh: some measurements failed; see above" >&2; exit 1; }
