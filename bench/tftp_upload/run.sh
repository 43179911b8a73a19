#!/usr/bin/env bash
# Our TFTP uploads against four peer clients, each sending the same random image in
# 512-byte lock-step blocks to the same in.tftpd, on loopback (one namespace) and
# across a veth pair (two namespaces).
#   ours         the console client: TftpUpload, SocketUdpEndpoint and RetransmissionTimer
#                wired as the Download dialog wires them
#   ours-dialog  the Download dialog itself on the offscreen platform
#   apctl        corvane-apctl upgrade, the companion
#   tftp-hpa, curl, atftp, busybox   the peers
# Every round times all clients once, in an order that rotates from round to round, and
# measures the round trip of a block and its ack between two plain blocking sockets
# (a fresh echo for each measurement). Printed per link: medians over the rounds of
# MB/s (10^6 bytes per second of the client process's wall time), CPU seconds, CPU per
# MB, the share of the lock-step limit 512 B / RTT, and for our clients the ratio of
# their time to each peer's and to the fastest peer's time in the same round, with the
# spread over the rounds, then each round's ratios.
# Then, on the veth link, rows with 0%, 1% and 5% random loss in each direction
# (nftables where the datagrams arrive) for apctl, ours-dialog, tftp-hpa and curl, on a
# smaller image: every lost datagram costs the peers and the window about a second.
# Every upload is checked with cmp; every measurement is bounded in time. A run in
# which a measurement failed or ran out of time says so and exits 1. The per-round
# lines are kept in the directory the run names at the end.
#
#   sudo bash bench/tftp_upload/run.sh [BUILD_DIR] [ROUNDS] [LOSS_ROUNDS]
# ROUNDS 0 runs the loss rows alone, LOSS_ROUNDS 0 the lossless rows alone.
# Environment: SIZE (default 16000000), LOSS_SIZE (262144), LOSS_RATES ("0 1 5"),
# LIMIT (seconds per lossless upload, 120), LOSS_LIMIT (400), RESULTS (directory).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/dev}
runs=${2:-5}
loss_runs=${3:-3}
size=${SIZE:-16000000}
loss_size=${LOSS_SIZE:-262144}
loss_rates=${LOSS_RATES:-0 1 5}
limit=${LIMIT:-120}
loss_limit=${LOSS_LIMIT:-400}
client="$build/bench/tftp_upload/tftp_upload"
rtt_tool="$build/bench/tftp_upload/udp_rtt"
apctl="$build/bin/corvane-apctl"
source "$source_dir/tests/e2e/lib/netlan.sh"
netlan_init

for tool in in.tftpd tftp curl atftp busybox nft cmp timeout; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
busybox tftp --help 2>&1 | grep -q -- '-p' || { echo "run.sh: busybox has no tftp applet" >&2; exit 1; }
for program in "$client" "$rtt_tool" "$apctl"; do
    [ -x "$program" ] || { echo "run.sh: build the tftp_upload, udp_rtt and corvane-apctl targets first ($program)" >&2; exit 1; }
done
[ "$runs" -ge 0 ] 2>/dev/null && [ "$runs" -le 50 ] || { echo "run.sh: ROUNDS is 0 to 50" >&2; exit 1; }
[ "$loss_runs" -ge 0 ] 2>/dev/null && [ "$loss_runs" -le 20 ] || { echo "run.sh: LOSS_ROUNDS is 0 to 20" >&2; exit 1; }
for n in "$size" "$loss_size"; do
    [ "$n" -ge 1 ] 2>/dev/null && [ "$n" -le 16776703 ] || { echo "run.sh: an image is 1 to 16776703 bytes" >&2; exit 1; }
done
for n in "$limit" "$loss_limit"; do
    [ "$n" -ge 1 ] 2>/dev/null && [ "$n" -le 3600 ] || { echo "run.sh: a limit is 1 to 3600 seconds" >&2; exit 1; }
done
for n in $loss_rates; do
    [ "$n" -ge 0 ] 2>/dev/null && [ "$n" -le 50 ] || { echo "run.sh: a loss rate is 0 to 50 per cent" >&2; exit 1; }
done

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/corvane-bench.XXXXXX")
results_dir=${RESULTS:-$build/bench-results/tftp_upload-$(date -u +%Y%m%dT%H%M%SZ)}
mkdir -p "$results_dir" || exit 1
trap 'netlan_cleanup; rm -rf "$work"' EXIT
failed=0

head -c "$size" /dev/urandom >"$work/image.bin"
head -c "$loss_size" /dev/urandom >"$work/loss-image.bin"
# Every client's file name becomes the same target.
printf 'r .* upload.bin\n' >"$work/remap"

netlan_device loop
loop_ns="$NETLAN_PREFIX-loop"
# in.tftpd resolves its address with AI_ADDRCONFIG, which counts no loopback address:
# a namespace with lo alone "has no IPv4" for it. An address on an unused veth pair
# inside the namespace fixes that; the transfers still run over lo.
ip -n "$loop_ns" link add lb0 type veth peer name lb1
ip -n "$loop_ns" addr add 10.234.0.1/32 dev lb0
ip -n "$loop_ns" link set lb0 up
netlan_host
netlan_device dev
dev_ns="$NETLAN_PREFIX-dev"
netlan_link bv0 10.233.0.1/24 dev 10.233.0.2/24

start_server() { # ns address root
    mkdir -p "$3" && chmod 0777 "$3"
    netlan_spawn "$1" "$work/tftpd-$1.log" in.tftpd -L -c -s -m "$work/remap" -a "$2:69" "$3"
    netlan_wait_port "$1" 69 10
}
start_server "$loop_ns" 127.0.0.1 "$work/root-loop" || exit 1
start_server "$dev_ns" 10.233.0.2 "$work/root-dev" || exit 1

# One round-trip measurement with its own echo, both bounded in time: prints the
# median in us, or nothing. Run it in a subshell ($(...)): the echo's PID stays out of
# the cleanup's list once it has been waited for.
rtt_us() { # client-ns server-ns server
    netlan_spawn "$2" "$work/rtt-echo.log" "$rtt_tool" echo "$3" 7000 30
    local echo_pid=${NETLAN_PIDS[-1]}
    netlan_wait_port "$2" 7000 5 && timeout 20 ip netns exec "$1" "$rtt_tool" ping "$3" 7000 4000 10
    kill "$echo_pid" 2>/dev/null
    wait "$echo_pid" 2>/dev/null
    return 0
}

# One timed transfer: prints "real cpu ok", ok being 1 (byte-identical), 0 (client
# error or different bytes) or 2 (ran out of time).
measure() { # ns root image limit cmd...
    local ns=$1 root=$2 image=$3 secs=$4
    shift 4
    rm -f "$root/upload.bin"
    local TIMEFORMAT='%R %U %S' rc ok=1 i want
    want=$(stat -c %s "$image")
    { time timeout -k 2 "$secs" ip netns exec "$ns" "$@" >"$work/client.out" 2>"$work/client.err"; } 2>"$work/time"
    rc=$?
    # The server may still be writing out when the client has its final ack.
    for i in $(seq 1 100); do
        [ "$(stat -c %s "$root/upload.bin" 2>/dev/null)" = "$want" ] && break
        sleep 0.02
    done
    if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
        ok=2
    elif [ $rc -ne 0 ] || ! cmp -s "$image" "$root/upload.bin"; then
        ok=0
    fi
    awk -v ok=$ok '{ printf "%s %.3f %d\n", $1, $2 + $3, ok }' "$work/time"
}

# Prints the result line's figures for client $c: "real cpu ok xfer-s xfer-cpu".
run_client() { # client ns root server local-ip iface image limit
    local c=$1 ns=$2 root=$3 server=$4 local_ip=$5 iface=$6 image=$7 secs=$8 line
    case $c in
        ours) line=$(measure "$ns" "$root" "$image" "$secs" "$client" "$server" "$image" "$local_ip" $iface) ;;
        ours-dialog) line=$(measure "$ns" "$root" "$image" "$secs" "$client" --dialog "$server" "$image" "$local_ip" $iface) ;;
        apctl) line=$(measure "$ns" "$root" "$image" "$secs" "$apctl" upgrade "$image" "$server") ;;
        tftp-hpa) line=$(measure "$ns" "$root" "$image" "$secs" tftp -m binary "$server" -c put "$image" /) ;;
        curl) line=$(measure "$ns" "$root" "$image" "$secs" curl -sS --tftp-no-options -T "$image" "tftp://$server/upload.bin") ;;
        atftp) line=$(measure "$ns" "$root" "$image" "$secs" atftp -p -l "$image" -r upload.bin "$server") ;;
        busybox) line=$(measure "$ns" "$root" "$image" "$secs" busybox tftp -p -l "$image" -r upload.bin "$server") ;;
    esac
    # The bench's own client also reports the transfer alone: "bytes seconds cpu outcome".
    case $c in
        ours | ours-dialog) echo "$line $(awk '{ print $2, $3 }' "$work/client.out")" ;;
        *) echo "$line - -" ;;
    esac
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (NR) printf "%.3f..%.3f", lo, hi; else print "-" }'; }

# Per round, ours/peer from column `column` (3: process time, 6: our transfer alone);
# "fastest" is the fastest of the peers named in $PEERS in that round. With a fourth
# argument "rounds", prints "round ratio".
ratios() { # results ours-client peer|fastest column [rounds]
    awk -v o="$2" -v p="$3" -v col="$4" -v peers="$PEERS" -v show="${5:-}" '
        $5 == 1 { t[$1 " " $2] = $3; if ($2 == o) mine[$1] = $col; rounds[$1] = 1 }
        END {
            n = split(peers, list, " ")
            for (r = 1; r <= 1000; ++r) {
                if (!(r in rounds) || !((r " " o) in t)) continue
                if (p == "fastest") {
                    peer = -1
                    for (i = 1; i <= n; ++i)
                        if ((r " " list[i]) in t && (peer < 0 || t[r " " list[i]] < peer)) peer = t[r " " list[i]]
                    if (peer <= 0) continue
                } else {
                    if (!((r " " p) in t)) continue
                    peer = t[r " " p]
                }
                if (show == "rounds") printf "%d %.3f\n", r, mine[r] / peer
                else print mine[r] / peer
            }
        }' "$1"
}

# Reports the rows of failed measurements; sets `failed`.
report_failures() { # results
    if awk '$5 != 1 { bad = 1 } END { exit !bad }' "$1"; then
        echo "   FAILED measurements (this figure cannot be read):"
        awk '$5 == 0 { print "     round " $1 ": " $2 ": client error or bytes differ" }
             $5 == 2 { print "     round " $1 ": " $2 ": ran out of time after " $3 " s" }' "$1"
        failed=1
    fi
}

rate_table() { # results size clients...
    local results=$1 bytes=$2 c mbs cpu
    shift 2
    printf '   %-12s %7s %8s %7s %9s\n' client MB/s "% limit" "CPU s" "CPU s/MB"
    for c in "$@"; do
        mbs=$(awk -v c=$c -v s=$bytes '$2 == c && $5 == 1 { print s / $3 / 1e6 }' "$results" | median)
        cpu=$(awk -v c=$c '$2 == c && $5 == 1 { print $4 }' "$results" | median)
        printf '   %-12s %7.2f %8.1f %7.3f %9.4f\n' "$c" "$mbs" \
            "$(awk -v m="$mbs" -v l="${LIMIT_MBS:-0}" 'BEGIN { print (l > 0 ? 100 * m / l : 0) }')" "$cpu" \
            "$(awk -v c="$cpu" -v s=$bytes 'BEGIN { print c / (s / 1e6) }')"
    done
}

bench_link() { # label client-ns server-ns server local-ip [interface]
    local label=$1 ns=$2 server_ns=$3 server=$4 local_ip=$5 iface=${6:-} r k c
    local root="$work/root-dev" results="$results_dir/$label.rounds" rtts="$results_dir/$label.rtt"
    [ "$label" = loopback ] && root="$work/root-loop"
    : >"$results"
    : >"$rtts"
    local clients=(ours ours-dialog apctl tftp-hpa curl atftp busybox)
    local n=${#clients[@]}
    for r in $(seq 1 "$runs"); do
        local rtt
        rtt=$(rtt_us "$ns" "$server_ns" "$server")
        if [ -n "$rtt" ]; then echo "$rtt" >>"$rtts"; else echo "run.sh: no round trip measured in round $r" >&2; fi
        for k in $(seq 0 $((n - 1))); do
            c=${clients[$(((r + k) % n))]}
            echo "$r $c $(run_client "$c" "$ns" "$root" "$server" "$local_ip" "$iface" "$work/image.bin" "$limit")" >>"$results"
        done
    done
    local rtt
    rtt=$(median <"$rtts")
    LIMIT_MBS=$(awk -v r="$rtt" 'BEGIN { printf "%.2f", (r > 0 ? 512 / r : 0) }')
    echo
    echo "== $label: $runs rounds of $size bytes; UDP round trip (516 B out, 4 B back) median ${rtt} us" \
        "[$(spread <"$rtts")], lock-step limit $LIMIT_MBS MB/s"
    report_failures "$results"
    rate_table "$results" "$size" "${clients[@]}"
    PEERS="tftp-hpa curl atftp busybox"
    echo "   ours/peer, time of the same round (median [spread])"
    printf '   %-28s' ""
    for p in tftp-hpa curl atftp busybox "fastest peer"; do printf ' %-19s' "/$p"; done
    echo
    local col what p
    for c in ours ours-dialog apctl; do
        for col in 3 6; do
            [ $c = apctl ] && [ $col = 6 ] && continue
            what="$c, whole process"
            [ $col = 6 ] && what="$c, transfer alone"
            printf '   %-28s' "$what"
            for p in tftp-hpa curl atftp busybox fastest; do
                printf ' %-19s' "$(ratios "$results" $c $p $col | median | awk '{ printf "%.3f", $1 }') [$(ratios "$results" $c $p $col | spread)]"
            done
            echo
        done
    done
    echo "   per round, whole process / fastest peer of that round:"
    for r in $(seq 1 "$runs"); do
        printf '     round %2d:' "$r"
        for c in ours ours-dialog apctl; do
            printf '  %s %s' "$c" "$(ratios "$results" $c fastest 3 rounds | awk -v r=$r '$1 == r { v = $2 } END { print (v == "" ? "-" : v) }')"
        done
        printf '  (fastest: %s)\n' "$(awk -v r=$r -v peers="$PEERS" 'BEGIN { n = split(peers, l, " "); for (i = 1; i <= n; ++i) is[l[i]] = 1 }
            $1 == r && $5 == 1 && ($2 in is) && (best == "" || $3 < t) { best = $2; t = $3 } END { print (best == "" ? "-" : best) }' "$results")"
    done
    for c in ours ours-dialog; do
        printf '   %-12s transfer alone: %.2f MB/s (%.1f%% of the limit), %.3f CPU s, %.4f CPU s/MB\n' "$c" \
            "$(awk -v c=$c -v s=$size '$2 == c && $5 == 1 { print s / $6 / 1e6 }' "$results" | median)" \
            "$(awk -v c=$c -v s=$size -v l="$LIMIT_MBS" '$2 == c && $5 == 1 && l > 0 { print 100 * s / $6 / 1e6 / l }' "$results" | median)" \
            "$(awk -v c=$c '$2 == c && $5 == 1 { print $7 }' "$results" | median)" \
            "$(awk -v c=$c -v s=$size '$2 == c && $5 == 1 { print $7 / (s / 1e6) }' "$results" | median)"
    done
}

# Random loss of `rate` per cent of the datagrams in each direction, dropped where they
# arrive: a drop on the sending side's output hook fails the send itself (EPERM), and
# in.tftpd gives up a transfer on that, which no lossy link does.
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

bench_loss() {
    local results="$results_dir/loss.rounds" clients=(apctl ours-dialog tftp-hpa curl) rate r k c
    local n=${#clients[@]}
    : >"$results"
    for rate in $loss_rates; do
        set_loss "$rate" || { echo "run.sh: nftables refused the loss rules" >&2; failed=1; return; }
        for r in $(seq 1 "$loss_runs"); do
            for k in $(seq 0 $((n - 1))); do
                c=${clients[$(((r + k) % n))]}
                echo "$r $c $(run_client "$c" "$NETLAN_HOST" "$work/root-dev" 10.233.0.2 10.233.0.1 bv0 \
                    "$work/loss-image.bin" "$loss_limit") $rate" >>"$results"
            done
        done
    done
    set_loss 0
    echo
    echo "== veth with random loss in each direction: $loss_runs rounds of $loss_size bytes per rate"
    PEERS="tftp-hpa curl"
    for rate in $loss_rates; do
        awk -v rate="$rate" '$8 == rate' "$results" >"$work/loss-$rate"
        echo "   -- $rate% loss"
        report_failures "$work/loss-$rate"
        LIMIT_MBS=0 rate_table "$work/loss-$rate" "$loss_size" "${clients[@]}"
        printf '   %-12s' "time/fastest peer (tftp-hpa, curl), median [spread]:"
        echo
        for c in apctl ours-dialog; do
            printf '     %-12s %s [%s]   per round:%s\n' "$c" \
                "$(ratios "$work/loss-$rate" $c fastest 3 | median | awk '{ printf "%.3f", $1 }')" \
                "$(ratios "$work/loss-$rate" $c fastest 3 | spread)" \
                "$(ratios "$work/loss-$rate" $c fastest 3 rounds | awk '{ printf " %s", $2 }')"
        done
    done
    echo "   time at each loss rate / the same client's lossless time (medians):"
    for c in "${clients[@]}"; do
        printf '     %-12s' "$c"
        local t0
        t0=$(awk -v c=$c '$2 == c && $5 == 1 && $8 == 0 { print $3 }' "$results" | median)
        for rate in $loss_rates; do
            [ "$rate" -eq 0 ] && continue
            printf '  %s%%: %s' "$rate" "$(awk -v c=$c -v rate=$rate '$2 == c && $5 == 1 && $8 == rate { print $3 }' "$results" |
                median | awk -v t0="$t0" '{ if (t0 > 0 && $1 != "nan") printf "%.2fx (%.3f s)", $1 / t0, $1; else print "-" }')"
        done
        echo
    done
}

if [ "$runs" -gt 0 ]; then
    bench_link loopback "$loop_ns" "$loop_ns" 127.0.0.1 127.0.0.1
    bench_link veth "$NETLAN_HOST" "$dev_ns" 10.233.0.2 10.233.0.1 bv0
fi
[ "$loss_runs" -gt 0 ] && bench_loss
echo
echo "per-round lines (round client real-s cpu-s ok xfer-s xfer-cpu [loss%]): $results_dir"
if [ $failed -ne 0 ]; then
    echo "run.sh: some measurements failed; their figures are left out above" >&2
    exit 1
fi
