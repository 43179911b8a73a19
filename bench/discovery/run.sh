#!/usr/bin/env bash
# One device search against N simulated devices (apsim's "generate") that all answer
# the same burst, for N = 0, 1,000 and 10,000, in a namespaced LAN: a host namespace
# with one adapter and a device namespace that owns the whole device range (N = 0: no
# simulator runs, nobody answers). Each round runs the clients one after the other, in
# a rotating order:
#   search  the real DeviceSearch, SocketUdpEndpoint and LinuxHostNetwork (console)
#   window  the real main window on the offscreen platform, progress dialog and list
#   before  the same window from another build (BEFORE_BUILD=dir, optional): an older
#           version measured in the same rounds
#   bare    the list's floor: a plain socket in a Qt event loop listing each answer in
#           a bare six-column QTreeWidget of a bare main window
#   raw     the CPU floor: one plain blocking socket that counts distinct answers
# Printed per N, medians over the rounds: devices answered (apsim's log) against
# listed, replies the host kernel dropped for want of buffer, the time from the
# request to the first and from the first to the last entry, the CPU the burst cost
# (request to last entry; per device; the process's CPU clock), the times the process
# slept for a datagram during the burst (wake-ups: a client that keeps up with the
# sender wakes more often and pays more per device), the CPU used during the progress
# dialog's 3 s wait, the whole process's CPU and its peak resident memory; then each round's ratios
# to the floors of the same round (CPU and first-last to raw, memory to bare), and the
# memory per listed device ((peak at N - peak at 0) / N) when N = 0 was measured.
# The per-round lines are kept in the directory the run names at the end.
# Then the waits, as a share of one core, each against its floor in the same round:
#   10 s of idle with the window open after a search of 100 devices, against a bare
#   Qt Widgets window with the same six-column list; and the download-mode Set-IP
#   dialog's 3 s acknowledgement wait with nobody answering, against a bare Qt event
#   loop waiting 3 s.
#
# WAITS=0 leaves the waits out.
#
#   sudo [BEFORE_BUILD=dir] [WAITS=0] bash bench/discovery/run.sh [BUILD_DIR] [ROUNDS] [COUNTS...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/dev}
rounds=${2:-5}
shift $(($# >= 2 ? 2 : $#))
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(0 1000 10000)
bench="$build/bench/discovery/discovery_bench"
before_bench=""
if [ -n "${BEFORE_BUILD:-}" ]; then
    before_bench="$BEFORE_BUILD/bench/discovery/discovery_bench"
    [ -x "$before_bench" ] || { echo "run.sh: no discovery_bench in BEFORE_BUILD ($before_bench)" >&2; exit 1; }
fi
source "$source_dir/tests/e2e/lib/netlan.sh"
apsim=$(netlan_apsim "$build")
netlan_init
apsim=$(netlan_apsim "$build")

for program in "$bench" "$apsim"; do
    [ -x "$program" ] || { echo "run.sh: build the discovery_bench and corvane-apsim targets first ($program)" >&2; exit 1; }
done
[ "$rounds" -ge 1 ] 2>/dev/null && [ "$rounds" -le 20 ] || { echo "run.sh: ROUNDS is 1 to 20" >&2; exit 1; }
for n in "${counts[@]}"; do
    [ "$n" -ge 0 ] 2>/dev/null && [ "$n" -le 60000 ] || { echo "run.sh: a count is 0 to 60000" >&2; exit 1; }
done

work=$(mktemp -d /tmp/corvane-discovery-bench.XXXXXX)
results_dir=${RESULTS:-$build/bench-results/discovery-$(date -u +%Y%m%dT%H%M%SZ)}
mkdir -p "$results_dir" || exit 1
trap 'netlan_cleanup; rm -rf "$work"' EXIT

netlan_host
netlan_device dev
netlan_link eth0 10.77.0.1/24 dev 10.77.0.2/24
netlan_range dev 10.99.0.0/16 eth0
dev_ns="$NETLAN_PREFIX-dev"

# UDP datagrams the host namespace's kernel dropped because a socket buffer was full.
rcvbuf_errors() {
    ip netns exec "$NETLAN_HOST" cat /proc/net/snmp |
        awk '/^Udp:/ { if (!h) { for (i = 1; i <= NF; ++i) col[$i] = i; h = 1 } else print $col["RcvbufErrors"] }'
}
replies_logged() { grep -c '"dir":"tx","kind":"DiscoveryReply"' "$1" 2>/dev/null || true; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }

failed=0
summary="$work/summary"
: >"$summary"
modes=(raw search window bare)
[ -n "$before_bench" ] && modes+=(before)
nmodes=${#modes[@]}
for n in "${counts[@]}"; do
    log="$work/apsim-$n.log"
    : >"$log"
    apsim_pid=""
    if [ "$n" -gt 0 ]; then
        printf '{"generate": {"count": %d, "firstIp": "10.99.1.1", "firstMac": "02-AA-00-00-00-01", "essid": "Bench", "namePrefix": "AP-"}}\n' \
            "$n" >"$work/devices-$n.json"
        netlan_spawn "$dev_ns" "$work/apsim-$n.out" "$apsim" --devices "$work/devices-$n.json" --log "$log" --exit-after 1800
        apsim_pid=${NETLAN_PIDS[-1]}
        netlan_wait_port "$dev_ns" 4000 10 || { cat "$work/apsim-$n.out"; exit 1; }
    fi

    results="$results_dir/results-$n"
    : >"$results"
    for r in $(seq 1 "$rounds"); do
        for k in $(seq 0 $((nmodes - 1))); do
            mode=${modes[$(((r + k) % nmodes))]}
            program=$bench run_mode=$mode
            [ "$mode" = before ] && program=$before_bench run_mode=window
            before=$(replies_logged "$log")
            drops_before=$(rcvbuf_errors)
            limit=$((20 + n / 250))
            line=$(ip netns exec "$NETLAN_HOST" env QT_QPA_PLATFORM=offscreen \
                timeout -k 2 $((limit + 30)) "$program" "$run_mode" "$n" "$limit" eth0 2>"$work/bench.err")
            status=$?
            [ $status -eq 0 ] || { echo "run.sh: $mode failed ($status): $(cat "$work/bench.err")" >&2; failed=1; continue; }
            line=${line/mode=$run_mode /mode=$mode }
            # apsim logs a burst right after sending it.
            for i in $(seq 1 50); do
                answered=$(($(replies_logged "$log") - before))
                [ "$answered" -ge "$n" ] && break
                sleep 0.1
            done
            drops=$(($(rcvbuf_errors) - drops_before))
            echo "$line answered=$answered drops=$drops round=$r" >>"$results"
        done
    done
    if [ -n "$apsim_pid" ]; then
        kill "$apsim_pid" 2>/dev/null
        wait "$apsim_pid" 2>/dev/null
    fi

    echo
    echo "== $n simulated devices, $rounds rounds (medians [spread over the rounds]; answered/listed: the worst round)"
    printf '   %-7s %8s %8s %6s %7s %9s %9s %11s %9s %10s %13s %11s %18s\n' client answered listed drops "first" "first-last" \
        "burst CPU" "CPU/device" "wake-ups" "wait CPU" "wait CPU/wall" "process CPU" "peak RSS"
    printf '   %-7s %8s %8s %6s %7s %9s %9s %11s %9s %10s %13s %11s %18s\n' "" "" "" "" ms ms s us "" ms "% of a CPU" s kB
    for mode in search window before bare raw; do
        sel() { grep "^mode=$mode " "$results" | field "$1"; }
        [ -n "$(sel listed)" ] || continue
        cpu=$(sel burst_cpu_s | median)
        wait_cpu=$(sel wait_cpu_s | median)
        wait_wall=$(sel wait_wall_s | median)
        printf '   %-7s %8s %8s %6s %7.1f %9.1f %9.4f %11.1f' "$mode" "$(sel answered | sort -g | head -1)" \
            "$(sel listed | sort -g | head -1)" "$(sel drops | sort -g | tail -1)" "$(sel first_ms | median)" \
            "$(sel span_ms | median)" "$cpu" "$(awk -v c="$cpu" -v n="$n" 'BEGIN { print (n > 0 ? c / n * 1e6 : 0) }')"
        printf ' %9s' "$(sel burst_wakeups | median)"
        if [ "$mode" = raw ] || [ "$mode" = bare ]; then
            printf ' %10s %13s' - -
        else
            printf ' %10.2f %13.3f' "$(awk -v c="$wait_cpu" 'BEGIN { print c * 1000 }')" \
                "$(awk -v c="$wait_cpu" -v w="$wait_wall" 'BEGIN { print (w > 0 ? 100 * c / w : 0) }')"
        fi
        printf ' %11.3f %8s [%s]\n' "$(sel process_cpu_s | median)" "$(sel peak_rss_kb | median)" \
            "$(sel peak_rss_kb | sort -g | awk 'NR == 1 { l = $1 } { h = $1 } END { printf "%d..%d", l, h }')"
        if grep "^mode=$mode " "$results" | awk -v n="$n" '{ split($0, a, "listed="); split(a[2], b, " "); if (b[1] != n) bad = 1 } END { exit !bad }'; then
            echo "   $mode: LOST devices in some round:"
            grep "^mode=$mode " "$results" | sed 's/^/     /'
        fi
        echo "$n $mode $cpu $(sel span_ms | median) $(sel peak_rss_kb | median)" >>"$summary"
    done
    # Per round: ours against the floors of the same round; then median [spread].
    ratio() { # mode key floor
        awk -v m="$1" -v key="$2" -v floor="$3" '
            { delete v; for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
              if (v["mode"] == m) o[v["round"]] = v[key]; if (v["mode"] == floor) f[v["round"]] = v[key] }
            END { for (r in o) if ((r in f) && f[r] > 0) printf "%d %.3f\n", r, o[r] / f[r] }' "$results" | sort -n
    }
    summarise() { # lines "round ratio": median [lo..hi]; per round
        local lines
        lines=$(cat)
        [ -n "$lines" ] || { echo "-"; return; }
        printf '%.2fx [%s]; rounds:%s' "$(echo "$lines" | awk '{ print $2 }' | median)" \
            "$(echo "$lines" | awk '{ print $2 }' | sort -g | awk 'NR == 1 { l = $1 } { h = $1 } END { printf "%.2f..%.2f", l, h }')" \
            "$(echo "$lines" | awk '{ printf " %.2f", $2 }')"
    }
    for mode in search window before; do
        grep -q "^mode=$mode " "$results" || continue
        if [ "$n" -gt 0 ]; then
            echo "   $mode/raw burst CPU:  $(ratio "$mode" burst_cpu_s raw | summarise)"
            echo "   $mode/raw first-last: $(ratio "$mode" span_ms raw | summarise)"
        fi
        if [ "$mode" != search ]; then
            [ "$n" -gt 0 ] && echo "   $mode/bare burst CPU: $(ratio "$mode" burst_cpu_s bare | summarise)"
            echo "   $mode/bare peak RSS:  $(ratio "$mode" peak_rss_kb bare | summarise)"
        fi
    done
done

if awk '$1 == 0' "$summary" | grep -q .; then
    echo
    echo "== memory per listed device: (peak RSS at N - peak RSS at 0) / N, medians"
    for mode in window before bare; do
        printf '   %-7s' "$mode"
        awk -v m="$mode" '$2 == m { rss[$1] = $5 } END { for (n in rss) if (n > 0 && (0 in rss)) printf "  N=%d: %.2f kB", n, (rss[n] - rss[0]) / n }' "$summary"
        echo
    done
fi

echo
echo "== cost per device against N (linear cost: the same figure at every N)"
for mode in search window before bare raw; do
    printf '   %-7s' "$mode"
    awk -v m="$mode" '$2 == m && $1 > 0 { printf "  N=%d: %.1f us CPU, %.2f us of first-last per device", $1, $3 / $1 * 1e6, $4 / $1 * 1000 }' "$summary"
    echo
done

if [ "${WAITS:-1}" = 0 ]; then
    echo
    echo "per-round lines: $results_dir"
    [ $failed -eq 0 ] || { echo "run.sh: some measurements failed; their figures are left out above" >&2; exit 1; }
    exit 0
fi

# The waits. Idle after a search of 100 devices; the Set-IP wait with no apsim running,
# so that nothing answers on port 8888.
waits="$results_dir/waits"
: >"$waits"
printf '{"generate": {"count": 100, "firstIp": "10.99.1.1", "firstMac": "02-AA-00-00-00-01", "essid": "Bench", "namePrefix": "AP-"}}\n' \
    >"$work/devices-idle.json"
netlan_spawn "$dev_ns" "$work/apsim-idle.out" "$apsim" --devices "$work/devices-idle.json" --log "$work/apsim-idle.log" --exit-after 900
apsim_pid=${NETLAN_PIDS[-1]}
netlan_wait_port "$dev_ns" 4000 10 || { cat "$work/apsim-idle.out"; exit 1; }
wait_run() { # round mode args...
    local r=$1 mode=$2 line
    shift 2
    line=$(ip netns exec "$NETLAN_HOST" env QT_QPA_PLATFORM=offscreen timeout -k 2 60 "$bench" "$mode" "$@" 2>"$work/bench.err" |
        grep "^mode=$mode ")
    if [ -z "$line" ]; then
        echo "run.sh: $mode measured nothing: $(cat "$work/bench.err")" >&2
        failed=1
        return
    fi
    echo "$line round=$r" >>"$waits"
}
for r in $(seq 1 "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then
        wait_run "$r" idle 100 20 eth0
        wait_run "$r" idle-bare
    else
        wait_run "$r" idle-bare
        wait_run "$r" idle 100 20 eth0
    fi
done
kill "$apsim_pid" 2>/dev/null
wait "$apsim_pid" 2>/dev/null
for r in $(seq 1 "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then
        wait_run "$r" ackwait
        wait_run "$r" wait-bare
    else
        wait_run "$r" wait-bare
        wait_run "$r" ackwait
    fi
done

share() { # mode: "round share" lines, share of one core in per cent
    awk -v m="$1" '{ for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] } }
        v["mode"] == m && v["wall_s"] > 0 { printf "%d %.5f\n", v["round"], 100 * v["cpu_s"] / v["wall_s"] }' "$waits"
}
echo
echo "== waits as a share of one core ($rounds rounds; median [spread], % of one core)"
for pair in "idle idle-bare" "ackwait wait-bare"; do
    set -- $pair
    ours=$1 floor=$2
    printf '   %-10s %.3f%% [%s]   floor %-10s %.3f%% [%s]   ratio %s; per round:%s\n' "$ours" \
        "$(share "$ours" | awk '{ print $2 }' | median)" \
        "$(share "$ours" | awk '{ print $2 }' | sort -g | awk 'NR == 1 { l = $1 } { h = $1 } END { printf "%.3f..%.3f", l, h }')" \
        "$floor" "$(share "$floor" | awk '{ print $2 }' | median)" \
        "$(share "$floor" | awk '{ print $2 }' | sort -g | awk 'NR == 1 { l = $1 } { h = $1 } END { printf "%.3f..%.3f", l, h }')" \
        "$(join <(share "$ours" | sort -k1,1) <(share "$floor" | sort -k1,1) | awk '$3 > 0 { print $2 / $3 }' | median | awk '{ printf "%.1fx", $1 }')" \
        "$(join <(share "$ours" | sort -k1,1) <(share "$floor" | sort -k1,1) | sort -n | awk '{ printf " %s", ($3 > 0 ? sprintf("%.1fx", $2 / $3) : "-") }')"
done
echo "   CPU of one wait (median): idle $(awk '/mode=idle / { for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == "cpu_s") print kv[2] * 1000 } }' "$waits" | median) ms," \
    "idle-bare $(awk '/mode=idle-bare / { for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == "cpu_s") print kv[2] * 1000 } }' "$waits" | median) ms," \
    "ackwait $(awk '/mode=ackwait / { for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == "cpu_s") print kv[2] * 1000 } }' "$waits" | median) ms," \
    "wait-bare $(awk '/mode=wait-bare / { for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == "cpu_s") print kv[2] * 1000 } }' "$waits" | median) ms"
echo
echo "per-round lines: $results_dir"
if [ $failed -ne 0 ]; then
    echo "run.sh: some measurements failed; their figures are left out above" >&2
    exit 1
fi
