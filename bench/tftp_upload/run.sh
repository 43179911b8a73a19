#!/usr/bin/env bash
# Our TFTP upload against the tftp client of tftp-hpa and curl, each sending the same
# 16,000,000-byte random image in 512-byte lock-step blocks to the same in.tftpd, on
# loopback (one namespace) and across a veth pair (two namespaces). Every run times
# the three clients back to back, in a rotating order, and prints medians: MB/s
# (10^6 bytes per second of wall time), CPU seconds, CPU per MB, the ratio of our
# time to each peer's time in the same run, and the lock-step limit 512 B / RTT, with
# RTT the median round trip of a block and its ack between two plain blocking sockets.
#
#   sudo bash bench/tftp_upload/run.sh [BUILD_DIR] [RUNS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/dev}
runs=${2:-5}
client="$build/bench/tftp_upload/tftp_upload"
source "$source_dir/tests/e2e/lib/netlan.sh"
netlan_init

for tool in in.tftpd tftp curl cmp; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
for program in "$client" "$build/bench/tftp_upload/udp_rtt"; do
    [ -x "$program" ] || { echo "run.sh: build the tftp_upload and udp_rtt targets first ($program)" >&2; exit 1; }
done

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

rtt_tool="$build/bench/tftp_upload/udp_rtt"
rtt_us() { # client-ns server-ns server
    netlan_spawn "$2" "$work/rtt.log" "$rtt_tool" echo "$3" 7000
    netlan_wait_port "$2" 7000 5 || return 1
    ip netns exec "$1" "$rtt_tool" ping "$3" 7000 20000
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

bench_link() { # label client-ns server-ns server root local-ip
    local label=$1 ns=$2 server_ns=$3 server=$4 root=$5 local_ip=$6 r c
    local results="$work/results-$label"
    : >"$results"
    local clients=(ours tftp-hpa curl)
    for r in $(seq 1 "$runs"); do
        for k in 0 1 2; do
            c=${clients[$(((r + k) % 3))]}
            case $c in
                ours) line=$(measure "$ns" "$root" "$client" "$server" "$image" $local_ip) ;;
                tftp-hpa) line=$(measure "$ns" "$root" tftp -m binary "$server" -c put "$image" /) ;;
                curl) line=$(measure "$ns" "$root" curl -sS --tftp-no-options -T "$image" "tftp://$server/upload.bin") ;;
            esac
            echo "$r $c $line" >>"$results"
            [ "$c" = ours ] && cat "$work/client.out" >>"$work/inner-$label"
        done
    done
    local rtt
    rtt=$(rtt_us "$ns" "$server_ns" "$server")
    echo
    echo "== $label: $runs runs of $size bytes; UDP round trip (516 B out, 4 B back) ${rtt} us, lock-step limit $(awk -v r="$rtt" 'BEGIN { printf "%.1f", 512 / r }') MB/s"
    if grep -q ' 0$' "$results"; then
        echo "   FAILED transfers (not byte-identical or client error):"
        grep ' 0$' "$results" | sed 's/^/     run /'
    fi
    printf '   %-9s %9s %9s %9s %11s %10s %10s\n' client MB/s "% limit" "CPU s" "CPU s/MB" "ours/tftp" "ours/curl"
    for c in "${clients[@]}"; do
        local mbs cpu
        mbs=$(awk -v c=$c -v s=$size '$2 == c && $5 == 1 { print s / $3 / 1e6 }' "$results" | median)
        cpu=$(awk -v c=$c '$2 == c && $5 == 1 { print $4 }' "$results" | median)
        printf '   %-9s %9.2f %9.1f %9.3f %11.4f' "$c" "$mbs" "$(awk -v m="$mbs" -v r="$rtt" 'BEGIN { print 100 * m / (512 / r) }')" \
            "$cpu" "$(awk -v c="$cpu" -v s=$size 'BEGIN { print c / (s / 1e6) }')"
        if [ "$c" = ours ]; then
            for p in tftp-hpa curl; do
                # Time ratio within each run, then the median over the runs.
                printf ' %10.3f' "$(awk -v p=$p '$5 == 1 { t[$1 " " $2] = $3; runs[$1] = 1 }
                    END { for (r in runs) if ((r " ours") in t && (r " " p) in t) print t[r " ours"] / t[r " " p] }' "$results" | median)"
            done
        fi
        echo
    done
    printf '   ours, the transfer alone (no start-up, no file read): %.2f MB/s, %.3f CPU s\n' \
        "$(awk '{ print $1 / $2 / 1e6 }' "$work/inner-$label" | median)" "$(awk '{ print $3 }' "$work/inner-$label" | median)"
}

bench_link loopback "$loop_ns" "$loop_ns" 127.0.0.1 "$work/root-loop" ""
bench_link veth "$NETLAN_HOST" "$dev_ns" 10.233.0.2 "$work/root-dev" 10.233.0.1
