#!/usr/bin/env bash
# corvane-apctl upgrade of a fleet: DEVICES addresses in one device namespace, each with
# its own in.tftpd (as the demo runs them), each receiving the same random image, on a
# link whose round trip is about 1 ms. The delay comes from a wire namespace between
# host and devices: two bridges joined by vde_switch (tap A) and wirefilter (tap B),
# which delays one direction by DELAY_MS (it takes whole milliseconds only; half a
# millisecond each way would be no delay at all).
# A second set of DEVICES addresses is played by corvane-apsim, whose devices take
# blksize and windowsize (up to 64), as a device with a windowed TFTP server would.
# Each round times, in an order that rotates from round to round:
#   one    one device alone (in.tftpd)
#   pN     every in.tftpd device with --parallel N, for each N in PARALLEL
#   wW     every apsim device with --parallel DEVICES (at most 64) and --windowsize W,
#          for each W in WINDOWS (16 is the companion's default)
# Printed: the round trip through the wire (plain blocking sockets, measured in the same
# run), per mode the median wall time and its ratio to one device of the same round
# with the spread, each round's ratios, CPU seconds per MB sent, and the target check
# (every device with the largest N in at most 1.5 times one device's time; every apsim
# device with windows in under 2 s), and per wW the datagrams the devices received and
# sent, the blocks they got twice and those past a missing one. Every in.tftpd file is
# checked with cmp, every apsim image by its size and SHA-1 in apsim's log; every
# upload is bounded in time; a run that could not measure says so and exits 1.
#
#   sudo bash bench/fleet_upgrade/run.sh [BUILD_DIR] [ROUNDS]
# Environment: DEVICES (50), SIZE (4194304), PARALLEL ("1 8 50"), WINDOWS ("16 32 64";
# empty: no apsim rows), DELAY_MS (1), RESULTS (directory for the per-round lines).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/dev}
rounds=${2:-1}
devices=${DEVICES:-50}
size=${SIZE:-4194304}
parallel=${PARALLEL-1 8 50}
windows=${WINDOWS-16 32 64}
delay_ms=${DELAY_MS:-1}
apctl="$build/bin/corvane-apctl"
rtt_tool="$build/bench/tftp_upload/udp_rtt"
source "$source_dir/tests/e2e/lib/netlan.sh"
apsim=$(netlan_apsim "$build")
netlan_init

for tool in in.tftpd vde_switch wirefilter cmp timeout sha1sum python3; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
for program in "$apctl" "$rtt_tool"; do
    [ -x "$program" ] || { echo "run.sh: build the corvane-apctl and udp_rtt targets first ($program)" >&2; exit 1; }
done
if ! "$apctl" upgrade --help 2>&1 | grep -q -- '--parallel'; then
    echo "run.sh: this corvane-apctl has no upgrade --parallel; nothing to measure" >&2
    exit 1
fi
[ -c /dev/net/tun ] || { echo "run.sh: /dev/net/tun is missing (vde_switch and wirefilter need taps)" >&2; exit 1; }
[ "$rounds" -ge 1 ] 2>/dev/null && [ "$rounds" -le 10 ] || { echo "run.sh: ROUNDS is 1 to 10" >&2; exit 1; }
[ "$devices" -ge 1 ] 2>/dev/null && [ "$devices" -le 200 ] || { echo "run.sh: DEVICES is 1 to 200" >&2; exit 1; }
[ "$size" -ge 1 ] 2>/dev/null && [ "$size" -le 16776703 ] || { echo "run.sh: SIZE is 1 to 16776703" >&2; exit 1; }
for n in $parallel; do
    [ "$n" -ge 1 ] 2>/dev/null && [ "$n" -le 150 ] || { echo "run.sh: a parallel count is 1 to 150 (the companion's --parallel)" >&2; exit 1; }
done
for w in $windows; do
    [ "$w" -ge 1 ] 2>/dev/null && [ "$w" -le 64 ] || { echo "run.sh: a window is 1 to 64" >&2; exit 1; }
done
if [ -n "$windows" ] && [ ! -x "$apsim" ]; then
    echo "run.sh: build the corvane-apsim target first ($apsim), or set WINDOWS=" >&2
    exit 1
fi
[ "$delay_ms" -ge 0 ] 2>/dev/null && [ "$delay_ms" -le 100 ] || { echo "run.sh: DELAY_MS is 0 to 100" >&2; exit 1; }

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/corvane-fleet.XXXXXX")
results_dir=${RESULTS:-$build/bench-results/fleet_upgrade-$(date -u +%Y%m%dT%H%M%SZ)}
mkdir -p "$results_dir" || exit 1
trap 'netlan_cleanup; rm -rf "$work"' EXIT
image="$work/image.bin"
head -c "$size" /dev/urandom >"$image"
digest=$(sha1sum "$image" | cut -d' ' -f1)
printf 'r .* upload.bin\n' >"$work/remap"

# host [fl0] -- [wh] bh0 [tapa] vde_switch ~ wirefilter [tapb] bd0 [wd] -- [lan0] devices
netlan_host
netlan_device dev
netlan_device wire
dev_ns="$NETLAN_PREFIX-dev"
wire_ns="$NETLAN_PREFIX-wire"
ip link add fl0 netns "$NETLAN_HOST" type veth peer name wh netns "$wire_ns" || exit 1
ip link add lan0 netns "$dev_ns" type veth peer name wd netns "$wire_ns" || exit 1
for b in bh0 bd0; do ip -n "$wire_ns" link add "$b" type bridge && ip -n "$wire_ns" link set "$b" up; done
for t in tapa tapb; do ip -n "$wire_ns" tuntap add "$t" mode tap || exit 1; done
ip -n "$wire_ns" link set wh master bh0
ip -n "$wire_ns" link set tapa master bh0
ip -n "$wire_ns" link set wd master bd0
ip -n "$wire_ns" link set tapb master bd0
for l in wh wd tapa tapb; do ip -n "$wire_ns" link set "$l" up; done
ip -n "$NETLAN_HOST" addr add 10.236.0.1/16 dev fl0
ip -n "$NETLAN_HOST" link set fl0 up
ip -n "$dev_ns" link set lan0 up
addresses=()
for i in $(seq 1 "$devices"); do
    a="10.236.$((i / 200 + 1)).$((i % 200 + 10))"
    addresses+=("$a")
    ip -n "$dev_ns" addr add "$a/16" dev lan0
done
sim_addresses=()
if [ -n "$windows" ]; then
    for i in $(seq 1 "$devices"); do
        a="10.236.101.$i"
        sim_addresses+=("$a")
        ip -n "$dev_ns" addr add "$a/16" dev lan0
    done
fi
# Static neighbours: no ARP exchange through the delayed wire in the middle of a run.
host_mac=$(ip netns exec "$NETLAN_HOST" cat /sys/class/net/fl0/address)
dev_mac=$(ip netns exec "$dev_ns" cat /sys/class/net/lan0/address)
ip -n "$dev_ns" neigh replace 10.236.0.1 lladdr "$host_mac" dev lan0 nud permanent
for a in "${addresses[@]}" "${sim_addresses[@]}"; do ip -n "$NETLAN_HOST" neigh replace "$a" lladdr "$dev_mac" dev fl0 nud permanent; done

mkdir -p "$work/vde"
# Both read management commands from standard input and end at its end; a pipe from
# sleep keeps it open. wirefilter must not run through dpipe (that damages packets).
netlan_spawn "$wire_ns" "$work/vde_switch.log" sh -c \
    "sleep 100000 | exec vde_switch --hub --tap tapa --sock '$work/vde'"
for i in $(seq 1 100); do
    [ -S "$work/vde/ctl" ] && break
    sleep 0.05
done
netlan_spawn "$wire_ns" "$work/wirefilter.log" sh -c \
    "sleep 100000 | exec wirefilter -v '$work/vde:tap://tapb' -d 'LR$delay_ms'"

for a in "${addresses[@]}"; do
    mkdir -p "$work/root-$a" && chmod 0777 "$work/root-$a"
    netlan_spawn "$dev_ns" "$work/tftpd-$a.log" in.tftpd -L -c -s -m "$work/remap" -a "$a:69" "$work/root-$a"
done
for i in $(seq 1 200); do
    bound=$(ip netns exec "$dev_ns" ss -Hlun 'sport = :69' | wc -l)
    [ "$bound" -ge "$devices" ] && break
    sleep 0.05
done
[ "$bound" -ge "$devices" ] || { echo "run.sh: only $bound of $devices in.tftpd servers started" >&2; exit 1; }
sim_log="$work/apsim.log"
if [ -n "$windows" ]; then
    printf '{"generate": {"count": %d, "firstIp": "10.236.101.1", "tftp": {"maxWindowsize": 64}}}\n' \
        "$devices" >"$work/devices.json"
    netlan_spawn "$dev_ns" "$work/apsim.out" "$apsim" --devices "$work/devices.json" --log "$sim_log" \
        --tftp-digest --exit-after 86400
    for i in $(seq 1 100); do
        grep -q '"event":"ready"' "$sim_log" 2>/dev/null && break
        sleep 0.05
    done
    grep -q "\"tftp\":$devices}" "$sim_log" 2>/dev/null ||
        { echo "run.sh: corvane-apsim did not start: $(cat "$work/apsim.out")" >&2; exit 1; }
    sim_pid=${NETLAN_PIDS[-1]}
    # Where datagrams to and from the apsim devices are lost: counted as the host sends
    # them, as they reach the device namespace, as the devices answer and as the
    # answers reach the host.
    ip netns exec "$NETLAN_HOST" nft -f - <<'NFT' || exit 1
table inet fleetcount {
    counter sent { }
    counter answers { }
    chain out { type filter hook output priority 0; policy accept; ip daddr 10.236.101.0/24 udp dport != 69 counter name sent; }
    chain in { type filter hook input priority 0; policy accept; ip saddr 10.236.101.0/24 counter name answers; }
}
NFT
    ip netns exec "$dev_ns" nft -f - <<'NFT' || exit 1
table inet fleetcount {
    counter arrived { }
    counter answered { }
    chain in { type filter hook input priority 0; policy accept; ip daddr 10.236.101.0/24 udp dport != 69 counter name arrived; }
    chain out { type filter hook output priority 0; policy accept; ip saddr 10.236.101.0/24 counter name answered; }
}
NFT
fi
# The four counters, the packets the links dropped (every interface between host and
# devices, both directions, all traffic: a full veth backlog or tap queue), the
# kernel's backlog drops (softnet_stat: the whole machine, other users' too) and
# apsim's CPU ticks: "sent arrived answered answers linkdrops ticks backlogdrops".
sim_counters() {
    local c
    for c in "$NETLAN_HOST sent" "$dev_ns arrived" "$dev_ns answered" "$NETLAN_HOST answers"; do
        set -- $c
        ip netns exec "$1" nft list counter inet fleetcount "$2" | awk '/packets/ { printf "%s ", $2 }'
    done
    {
        ip netns exec "$NETLAN_HOST" cat /sys/class/net/fl0/statistics/{rx,tx}_dropped
        ip netns exec "$dev_ns" cat /sys/class/net/lan0/statistics/{rx,tx}_dropped
        for l in wh wd tapa tapb bh0 bd0; do ip netns exec "$wire_ns" cat /sys/class/net/$l/statistics/{rx,tx}_dropped; done
    } | awk '{ n += $1 } END { printf "%d ", n }'
    awk '{ printf "%d ", $14 + $15 }' "/proc/$sim_pid/stat"
    # The second column is hexadecimal; mawk has no strtonum().
    local drops=0 _processed dropped _rest
    while read -r _processed dropped _rest; do drops=$((drops + 16#$dropped)); done </proc/net/softnet_stat
    echo "$drops"
}

# The round trip through the wire, also a check that the wire passes traffic at all.
rtt_us() {
    netlan_spawn "$dev_ns" "$work/rtt-echo.log" "$rtt_tool" echo "${addresses[0]}" 7000 30
    local echo_pid=${NETLAN_PIDS[-1]}
    netlan_wait_port "$dev_ns" 7000 5 && timeout 20 ip netns exec "$NETLAN_HOST" "$rtt_tool" ping "${addresses[0]}" 7000 2000 10
    kill "$echo_pid" 2>/dev/null
    wait "$echo_pid" 2>/dev/null
    return 0
}
rtt=""
for i in 1 2 3 4 5; do
    rtt=$(rtt_us) && [ -n "$rtt" ] && break
    sleep 0.5
done
[ -n "$rtt" ] || { echo "run.sh: nothing crosses the delayed wire: $(cat "$work"/*.log | head -5)" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (NR) printf "%.3f..%.3f", lo, hi; else print "-" }'; }

# apsim's tftpEnd lines from byte OFFSET of its log on: "ok rx tx repeats outOfOrder",
# ok 1 when every ADDRESS has a complete transfer of the image.
sim_check() { # offset addresses...
    python3 - "$sim_log" "$1" "$size" "$digest" "${@:2}" <<'PY'
import json, sys
log, offset, size, digest, targets = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5:]
with open(log, "rb") as f:
    f.seek(offset)
    ends = [json.loads(l) for l in f.read().decode().splitlines() if '"tftpEnd"' in l]
good = {e["local"].split(":")[0] for e in ends
        if e["outcome"] == "complete" and e["bytes"] == size and e["sha1"] == digest}
ok = int(all(t in good for t in targets))
total = lambda k: sum(e[k] for e in ends)
print(ok, total("rx"), total("tx"), total("repeats"), total("outOfOrder"))
PY
}

# One timed upgrade: prints "wall cpu ok", ok being 1 (every device byte-identical),
# 0 (an error or a differing file) or 2 (ran out of time). KIND is tftpd (files
# compared with cmp) or apsim (digests read from its log; the datagram counts go to
# $work/counts).
measure() { # kind limit-seconds apctl-args... -- addresses...
    local kind=$1 secs=$2 args=() targets=() rc ok=1 a i offset=0
    shift 2
    while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
    shift
    targets=("$@")
    if [ "$kind" = tftpd ]; then
        for a in "${targets[@]}"; do rm -f "$work/root-$a/upload.bin"; done
    else
        offset=$(stat -c %s "$sim_log")
        local before
        before=$(sim_counters)
    fi
    local TIMEFORMAT='%R %U %S'
    { time timeout -k 2 "$secs" ip netns exec "$NETLAN_HOST" "$apctl" upgrade "$image" "${targets[@]}" "${args[@]}" \
        >"$work/apctl.out" 2>"$work/apctl.err"; } 2>"$work/time"
    rc=$?
    if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
        ok=2
    elif [ $rc -ne 0 ]; then
        ok=0
    fi
    if [ "$kind" = apsim ]; then
        local check
        check=$(sim_check "$offset" "${targets[@]}")
        # Differences of the counters; the ticks become CPU seconds.
        echo "${check#* } $(paste -d' ' <(echo "$before" | tr ' ' '\n') <(sim_counters | tr ' ' '\n') |
            awk -v hz="$(getconf CLK_TCK)" '{ d[NR] = $2 - $1 } END { printf "%d %d %d %d %d %.2f %d", d[1], d[2], d[3], d[4], d[5], d[6] / hz, d[7] }')" \
            >"$work/counts"
        [ "${check%% *}" = 1 ] || { [ $ok -eq 1 ] && ok=0; }
    else
        for a in "${targets[@]}"; do
            for i in $(seq 1 100); do
                [ "$(stat -c %s "$work/root-$a/upload.bin" 2>/dev/null)" = "$size" ] && break
                sleep 0.02
            done
            cmp -s "$image" "$work/root-$a/upload.bin" || { [ $ok -eq 1 ] && ok=0; }
        done
    fi
    [ $ok -eq 0 ] && sed 's/^/     apctl: /' "$work/apctl.err" | tail -5 >&2
    awk -v ok=$ok '{ printf "%s %.3f %d\n", $1, $2 + $3, ok }' "$work/time"
}

# A bound for one upgrade: a generous 30 s per 4 MiB for each device in a row, at
# least 60 s.
limit_for() { # devices-in-a-row
    awk -v n="$1" -v s="$size" 'BEGIN { t = n * 30 * (s / 4194304 + 0.1); printf "%d", (t < 60 ? 60 : t) }'
}

results="$results_dir/fleet.rounds"
counts="$results_dir/fleet.datagrams"
: >"$results"
: >"$counts"
modes=(one)
for n in $parallel; do modes+=("p$n"); done
for w in $windows; do modes+=("w$w"); done
sim_parallel=$((devices < 64 ? devices : 64))
m=${#modes[@]}
failed=0
for r in $(seq 1 "$rounds"); do
    for k in $(seq 0 $((m - 1))); do
        mode=${modes[$(((r + k) % m))]}
        if [ "$mode" = one ]; then
            line=$(measure tftpd "$(limit_for 1)" -- "${addresses[0]}")
            echo "$r one 1 $line" >>"$results"
        elif [ "${mode#w}" != "$mode" ]; then
            line=$(measure apsim "$(limit_for $(((devices + sim_parallel - 1) / sim_parallel)))" \
                --parallel "$sim_parallel" --windowsize "${mode#w}" -- "${sim_addresses[@]}")
            echo "$r $mode $devices $line" >>"$results"
            echo "$r $mode $(cat "$work/counts")" >>"$counts"
        else
            n=${mode#p}
            line=$(measure tftpd "$(limit_for $(((devices + n - 1) / n)))" --parallel "$n" -- "${addresses[@]}")
            echo "$r $mode $devices $line" >>"$results"
        fi
        echo "   round $r $mode: $line (wall cpu ok)" >&2
    done
done

echo
echo "== $devices devices, $size bytes each, $rounds round(s); wire round trip (516 B out, 4 B back) ${rtt} us" \
    "(wirefilter delay $delay_ms ms, one direction)"
if awk '$6 != 1 { bad = 1 } END { exit !bad }' "$results"; then
    echo "   FAILED measurements (this figure cannot be read):"
    awk '$6 == 0 { print "     round " $1 ": " $2 ": an upgrade failed or a file differs" }
         $6 == 2 { print "     round " $1 ": " $2 ": ran out of time after " $4 " s" }' "$results"
    failed=1
fi
# Per round: the mode's wall time over the time of one device in the same round.
ratios() { # mode [rounds]
    awk -v mode="$1" -v show="${2:-}" '$6 == 1 { t[$1 " " $2] = $4 }
        END { for (r = 1; r <= 100; ++r) if ((r " one") in t && (r " " mode) in t) {
                  if (show == "rounds") printf " %.3f", t[r " " mode] / t[r " one"]
                  else print t[r " " mode] / t[r " one"] } }' "$results"
}
printf '   %-12s %8s %8s %-24s %9s %10s\n' mode devices "wall s" "÷ one device [spread]" "CPU s" "CPU s/MB"
for mode in "${modes[@]}"; do
    count=$(awk -v m="$mode" '$2 == m { print $3; exit }' "$results")
    [ -n "$count" ] || continue
    wall=$(awk -v m="$mode" '$2 == m && $6 == 1 { print $4 }' "$results" | median)
    cpu=$(awk -v m="$mode" '$2 == m && $6 == 1 { print $5 }' "$results" | median)
    label=$mode
    case $mode in
    p*) label="--parallel ${mode#p}" ;;
    w*) label="apsim -w ${mode#w}" ;;
    esac
    printf '   %-12s %8d %8.2f %-24s %9.3f %10.4f\n' "$label" "$count" "$wall" \
        "$(ratios "$mode" | median | awk '{ printf "%.2f", $1 }') [$(ratios "$mode" | spread)]" "$cpu" \
        "$(awk -v c="$cpu" -v n="$count" -v s="$size" 'BEGIN { print c / (n * s / 1e6) }')"
done
echo "   per round, wall time ÷ one device of that round:"
for mode in "${modes[@]}"; do
    case $mode in
    p*) printf '     %-16s%s\n' "--parallel ${mode#p}" "$(ratios "$mode" rounds)" ;;
    w*) printf '     %-16s%s\n' "apsim -w ${mode#w}" "$(ratios "$mode" rounds)" ;;
    esac
done
widest=0
for n in $parallel; do [ "$n" -gt "$widest" ] && widest=$n; done
if [ "$widest" -ge "$devices" ]; then
    verdict=$(ratios "p$widest" | median | awk '{ if ($1 == "nan") print "no figure"; else if ($1 <= 1.5) printf "met (%.2fx)", $1; else printf "NOT met (%.2fx)", $1 }')
    echo "   target: $devices devices with --parallel $widest in at most 1.5x one device's time: $verdict"
fi
if [ -n "$windows" ]; then
    blocks=$(awk -v n="$devices" -v s="$size" 'BEGIN { printf "%d", n * (int(s / 1468) + 1) }')
    echo "   apsim devices (blksize 1468, windowsize as asked, --parallel $sim_parallel; $blocks blocks in all)," \
        "median per round [spread]:"
    printf '     %-7s %-20s %-8s %-8s %-8s %-8s %-8s %-8s %-8s %-8s %-8s %-8s %s\n' mode "wall s" "sent" "linkdrop" \
        "backlog" "arrived" "taken" "twice" "pastgap" "acks" "acks in" "apsim" "(datagrams; apsim CPU s)"
    for w in $windows; do
        col() { awk -v m="w$w" -v k="$1" '$2 == m { print $k }' "$counts"; }
        printf '     %-7s %-20s %-8s %-8s %-8s %-8s %-8s %-8s %-8s %-8s %-8s %-8s\n' "-w $w" \
            "$(awk -v m="w$w" '$2 == m && $6 == 1 { print $4 }' "$results" | median) [$(awk -v m="w$w" '$2 == m && $6 == 1 { print $4 }' "$results" | spread)]" \
            "$(col 7 | median)" "$(col 11 | median)" "$(col 13 | median)" "$(col 8 | median)" "$(col 3 | median)" "$(col 5 | median)" \
            "$(col 6 | median)" "$(col 9 | median)" "$(col 10 | median)" "$(col 12 | median)"
        verdict=$(awk -v m="w$w" '$2 == m && $6 == 1 { print $4 }' "$results" | median |
            awk '{ if ($1 == "nan") print "no figure"; else if ($1 < 2) printf "met (%.2f s)", $1; else printf "NOT met (%.2f s, %.2f s over)", $1, $1 - 2 }')
        echo "     target: $devices devices x $size bytes, windowsize $w, in under 2 s: $verdict"
    done
    echo "   sent: DATA the host sent; linkdrop: dropped by the links' interfaces; backlog: the kernel's input"
    echo "   backlog drops (whole machine); arrived: at the device namespace;"
    echo "   taken: read by apsim (until each final block); twice: blocks apsim already had; pastgap: blocks past"
    echo "   a missing one; acks: sent by apsim; acks in: reaching the host"
    echo "   per-round datagram lines (round mode taken acks twice pastgap sent arrived answered answers linkdrop"
    echo "   apsim-cpu backlog): $counts"
fi
echo "   per-round lines (round mode devices wall-s cpu-s ok): $results"
if [ $failed -ne 0 ]; then
    echo "run.sh: some measurements failed; their figures are left out above" >&2
    exit 1
fi
