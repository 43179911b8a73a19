#!/usr/bin/env bash
# Our TFTP upload against the tftp client of tftp-hpa and curl, each sending the same
# 16,000,000-byte random image in 512-byte lock-step blocks to the same in.tftpd, on
# loopback (one namespace) and across a veth pair (two namespaces). Ours runs twice per
# round: as the console client (TftpUpload, QtUdpEndpoint and RetransmissionTimer wired
# as the dialog wires them) and through the Download dialog itself on the offscreen
# platform. Every round times the four clients back to back in a rotating order, and
# measures the round trip of a block and its ack between two plain blocking sockets.
# Printed: medians over the rounds of MB/s (10^6 bytes per second of the client
# process's wall time), CPU seconds (user + system), CPU per MB, the share of the
# lock-step limit 512 B / RTT, and for ours the ratio of our time to each peer's time
# and to the faster of the two in the same round, with the spread over the rounds.
#
#   sudo bash bench/tftp_upload/run.sh [BUILD_DIR] [ROUNDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/dev}
runs=${2:-5}
client="$build/bench/tftp_upload/tftp_upload"
rtt_tool="$build/bench/tftp_upload/udp_rtt"
source "$source_dir/tests/e2e/lib/netlan.sh"
netlan_init

for tool in in.tftpd tftp curl cmp; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
for program in "$client" "$rtt_tool"; do
    [ -x "$program" ] || { echo "run.sh: build the tftp_upload and udp_rtt targets first ($program)" >&2; exit 1; }
done
[ "$runs" -ge 1 ] 2>/dev/null && [ "$runs" -le 50 ] || { echo "run.sh: ROUNDS is 1 to 50" >&2; exit 1; }

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/corvane-bench.XXXXXX")
trap 'netlan_cleanup; rm -rf "$work"' EXIT

image="$work/image.bin"
size=16000000
head -c "$size" /dev/urandom >"$image"
# Every client's file name becomes the same target; curl sends its own name.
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

# The echo side of the round-trip measurement, one per link; it ends by itself after
# 10 s without a datagram, and the cleanup ends it in any case.
echo_started=""
rtt_us() { # client-ns server-ns server
    if [[ " $echo_started " != *" $2 "* ]]; then
        netlan_spawn "$2" "$work/rtt-$2.log" "$rtt_tool" echo "$3" 7000
        netlan_wait_port "$2" 7000 5 || return 1
        echo_started="$echo_started $2"
    fi
    ip netns exec "$1" "$rtt_tool" ping "$3" 7000 4000
}

# One timed transfer: prints "real cpu ok".
measure() { # ns root cmd...
    local ns=$1 root=$2
    shift 2
    rm -f "$root/upload.bin"
    local TIMEFORMAT='%R %U %S'
    { time ip netns exec "$ns" "$@" >"$work/client.out" 2>"$work/client.err"; } 2>"$work/time"
    local rc=$? ok=1 i
    # The server may still be writing out when the client has its final ack.
    for i in $(seq 1 100); do
        [ "$(stat -c %s "$root/upload.bin" 2>/dev/null)" = "$size" ] && break
        sleep 0.02
    done
    [ $rc -eq 0 ] && cmp -s "$image" "$root/upload.bin" || ok=0
    awk -v ok=$ok '{ printf "%s %.3f %d\n", $1, $2 + $3, ok }' "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (NR) printf "%.3f..%.3f", lo, hi; else print "-" }'; }

# Per round, ours/peer from column `column` (3: process time, 6: our transfer alone).
ratios() { # results ours-client peer|fastest column
    awk -v o="$2" -v p="$3" -v col="$4" '$5 == 1 { t[$1 " " $2] = $3; if ($2 == o) mine[$1] = $col; rounds[$1] = 1 }
        END {
            for (r in rounds) {
                if (!((r " " o) in t)) continue
                if (p == "fastest") {
                    if (!((r " tftp-hpa") in t) || !((r " curl") in t)) continue
                    peer = t[r " tftp-hpa"] < t[r " curl"] ? t[r " tftp-hpa"] : t[r " curl"]
                } else {
                    if (!((r " " p) in t)) continue
                    peer = t[r " " p]
                }
                print mine[r] / peer
            }
        }' "$1"
}

bench_link() { # label client-ns server-ns server local-ip [interface]
    local label=$1 ns=$2 server_ns=$3 server=$4 local_ip=$5 iface=${6:-} r k c line
    local root="$work/root-$label" results="$work/results-$label" rtts="$work/rtt-$label"
    [ "$label" = loopback ] && root="$work/root-loop"
    [ "$label" = veth ] && root="$work/root-dev"
    : >"$results"
    : >"$rtts"
    local clients=(ours ours-dialog tftp-hpa curl)
    for r in $(seq 1 "$runs"); do
        rtt_us "$ns" "$server_ns" "$server" >>"$rtts" || echo "run.sh: no round trip measured in round $r" >&2
        for k in 0 1 2 3; do
            c=${clients[$(((r + k) % 4))]}
            case $c in
                ours) line=$(measure "$ns" "$root" "$client" "$server" "$image" "$local_ip" $iface) ;;
                ours-dialog) line=$(measure "$ns" "$root" "$client" --dialog "$server" "$image" "$local_ip" $iface) ;;
                tftp-hpa) line=$(measure "$ns" "$root" tftp -m binary "$server" -c put "$image" /) ;;
                curl) line=$(measure "$ns" "$root" curl -sS --tftp-no-options -T "$image" "tftp://$server/upload.bin") ;;
            esac
            # Ours also report the transfer alone: "bytes seconds cpu outcome".
            case $c in
                ours*) echo "$r $c $line $(awk '{ print $2, $3 }' "$work/client.out")" >>"$results" ;;
                *) echo "$r $c $line - -" >>"$results" ;;
            esac
        done
    done
    local rtt limit
    rtt=$(median <"$rtts")
    limit=$(awk -v r="$rtt" 'BEGIN { printf "%.2f", 512 / r }')
    echo
    echo "== $label: $runs rounds of $size bytes; UDP round trip (516 B out, 4 B back) median ${rtt} us" \
        "[$(spread <"$rtts")], lock-step limit $limit MB/s"
    if awk '$5 == 0 { bad = 1 } END { exit !bad }' "$results"; then
        echo "   FAILED transfers (not byte-identical or client error):"
        awk '$5 == 0 { print "     round " $1 ": " $2 }' "$results"
    fi
    printf '   %-12s %7s %8s %7s %9s\n' client MB/s "% limit" "CPU s" "CPU s/MB"
    for c in "${clients[@]}"; do
        local mbs cpu
        mbs=$(awk -v c=$c -v s=$size '$2 == c && $5 == 1 { print s / $3 / 1e6 }' "$results" | median)
        cpu=$(awk -v c=$c '$2 == c && $5 == 1 { print $4 }' "$results" | median)
        printf '   %-12s %7.2f %8.1f %7.3f %9.4f\n' "$c" "$mbs" \
            "$(awk -v m="$mbs" -v l="$limit" 'BEGIN { print 100 * m / l }')" "$cpu" \
            "$(awk -v c="$cpu" -v s=$size 'BEGIN { print c / (s / 1e6) }')"
    done
    echo "   ours/peer, time of the same round (median [spread]):"
    printf '   %-34s %-22s %-22s %-22s\n' "" "/tftp-hpa" "/curl" "/faster peer"
    for c in ours ours-dialog; do
        for col in 3 6; do
            local what="$c, whole process"
            [ $col = 6 ] && what="$c, transfer alone"
            printf '   %-34s' "$what"
            for p in tftp-hpa curl fastest; do
                printf ' %-22s' "$(ratios "$results" $c $p $col | median | awk '{ printf "%.3f", $1 }') [$(ratios "$results" $c $p $col | spread)]"
            done
            echo
        done
    done
    for c in ours ours-dialog; do
        printf '   %-12s transfer alone: %.2f MB/s (%.1f%% of the limit), %.3f CPU s, %.4f CPU s/MB\n' "$c" \
            "$(awk -v c=$c -v s=$size '$2 == c && $5 == 1 { print s / $6 / 1e6 }' "$results" | median)" \
            "$(awk -v c=$c -v s=$size -v l="$limit" '$2 == c && $5 == 1 { print 100 * s / $6 / 1e6 / l }' "$results" | median)" \
            "$(awk -v c=$c '$2 == c && $5 == 1 { print $7 }' "$results" | median)" \
            "$(awk -v c=$c -v s=$size '$2 == c && $5 == 1 { print $7 / (s / 1e6) }' "$results" | median)"
    done
}

bench_link loopback "$loop_ns" "$loop_ns" 127.0.0.1 127.0.0.1
bench_link veth "$NETLAN_HOST" "$dev_ns" 10.233.0.2 10.233.0.1 bv0
