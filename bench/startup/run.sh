#!/usr/bin/env bash
# Start-up of the real program (corvane-ap-utility, unchanged) on the offscreen platform,
# inside a host namespace with one adapter, never in the machine's own namespace:
#   show     exec to the main window's first show event, against the same figure of a
#            bare Qt Widgets program with the same six-column list (startup_bare)
#   request  exec to the first discovery request seen on the wire (a listener on port
#            4000 in the device namespace), minus the designed waits: 0.5 s after the
#            window shows and the search's progress dialog of 15 steps of 0.2 s
# The clock is read in the launcher right before exec and, for the show, by a probe
# preloaded into either program (showprobe); both read CLOCK_MONOTONIC. The programs
# take turns in a rotating order, ROUNDS times each (default 10). With BEFORE_BUILD=dir
# the program of that build (an older version) takes its turn as "before" in the same
# rounds. Printed: median [spread] in ms of each figure, and the ratios to the bare
# window's show time of the same round. Every run is bounded in time; a run that could
# not measure says so and exits 1.
#
#   sudo [BEFORE_BUILD=dir] bash bench/startup/run.sh [BUILD_DIR] [ROUNDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/dev}
rounds=${2:-10}
program="$build/bin/corvane-ap-utility"
bare="$build/bench/startup/startup_bare"
clock="$build/bench/startup/startup_clock"
probe="$build/bench/startup/libstartup_showprobe.so"
designed_wait=3.5
source "$source_dir/tests/e2e/lib/netlan.sh"
netlan_init

before_program=""
[ -n "${BEFORE_BUILD:-}" ] && before_program="$BEFORE_BUILD/bin/corvane-ap-utility"
for file in "$program" "$bare" "$clock" "$probe" $before_program; do
    [ -e "$file" ] || { echo "run.sh: build the program and the bench/startup targets first ($file)" >&2; exit 1; }
done
[ "$rounds" -ge 1 ] 2>/dev/null && [ "$rounds" -le 50 ] || { echo "run.sh: ROUNDS is 1 to 50" >&2; exit 1; }

work=$(mktemp -d /tmp/corvane-startup-bench.XXXXXX)
trap 'netlan_cleanup; rm -rf "$work"' EXIT
netlan_host
netlan_device dev
netlan_link eth0 10.237.0.1/24 dev 10.237.0.2/24
dev_ns="$NETLAN_PREFIX-dev"
failed=0

# One start: prints "exec_ns show_ns request_ns" (request_ns "-" when not awaited).
one_start() { # kind(program|before|bare) out
    local kind=$1 out=$2 pid listener="" i
    : >"$out"
    # A runtime directory of its own: the single-instance lock of another copy running
    # elsewhere on this machine must not end this one at once.
    local run="$work/run-$kind"
    rm -rf "$run" && mkdir -m 0700 "$run"
    if [ "$kind" != bare ]; then
        ip netns exec "$dev_ns" "$clock" listen 4000 "$out" 20 &
        listener=$!
        netlan_wait_port "$dev_ns" 4000 5 || { kill "$listener" 2>/dev/null; wait "$listener" 2>/dev/null; return 1; }
    fi
    local target=("$program")
    [ "$kind" = bare ] && target=("$bare")
    [ "$kind" = before ] && target=("$before_program")
    ip netns exec "$NETLAN_HOST" env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$run" LD_PRELOAD="$probe" \
        CORVANE_BENCH_PROBE="$out" CORVANE_BENCH_PROBE_EXIT=$([ "$kind" = bare ] && echo 1 || echo 0) \
        timeout -k 1 30 "$clock" exec "$out" "${target[@]}" >"$work/$kind.log" 2>&1 &
    pid=$!
    # Wait (bounded) for what this start has to show.
    for i in $(seq 1 500); do
        grep -q '^show_ns=' "$out" && { [ -z "$listener" ] || grep -q '^request_ns=' "$out"; } && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if [ -n "$listener" ]; then
        kill "$listener" 2>/dev/null
        wait "$listener" 2>/dev/null
    fi
    awk -F= '{ v[$1] = $2 } END { if (!("exec_ns" in v) || !("show_ns" in v)) exit 1
        print v["exec_ns"], v["show_ns"], ("request_ns" in v ? v["request_ns"] : "-") }' "$out"
}

results="$work/results"
: >"$results"
kinds=(program bare)
[ -n "$before_program" ] && kinds+=(before)
for r in $(seq 1 "$rounds"); do
    order=()
    for k in $(seq 0 $((${#kinds[@]} - 1))); do order+=("${kinds[$(((r + k) % ${#kinds[@]}))]}"); done
    for kind in "${order[@]}"; do
        if line=$(one_start "$kind" "$work/out-$kind"); then
            echo "$r $kind $line" >>"$results"
        else
            echo "run.sh: round $r: $kind: no show event measured ($(tail -3 "$work/$kind.log" | tr '\n' ' '))" >&2
            failed=1
        fi
    done
done
grep -q ' \(program\|before\) .* none$' "$results" && { echo "run.sh: some starts sent no discovery request within 20 s" >&2; failed=1; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (NR) printf "%.1f..%.1f", lo, hi; else print "-" }'; }
spread3() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (NR) printf "%.2f..%.2f", lo, hi; else print "-" }'; }
show_ms() { awk -v k="$1" '$2 == k { print ($4 - $3) / 1e6 }' "$results"; }
request_ms() { awk -v k="${1:-program}" -v w="$designed_wait" '$2 == k && $5 != "-" && $5 != "none" { print ($5 - $3) / 1e6 - w * 1000 }' "$results"; }

echo
echo "== start-up, $rounds rounds each, offscreen, one adapter (ms from exec; median [spread])"
printf '   %-44s %9s  %s\n' "figure" "median" "[spread]"
printf '   %-44s %9.1f  [%s]\n' "bare Qt Widgets window: first show" "$(show_ms bare | median)" "$(show_ms bare | spread)"
printf '   %-44s %9.1f  [%s]\n' "corvane-ap-utility: first show" "$(show_ms program | median)" "$(show_ms program | spread)"
printf '   %-44s %9.1f  [%s]\n' "first discovery request minus ${designed_wait} s" "$(request_ms | median)" "$(request_ms | spread)"
if [ -n "$before_program" ]; then
    printf '   %-44s %9.1f  [%s]\n' "before: first show" "$(show_ms before | median)" "$(show_ms before | spread)"
    printf '   %-44s %9.1f  [%s]\n' "before: first request minus ${designed_wait} s" "$(request_ms before | median)" "$(request_ms before | spread)"
fi
# Ratios per round against the bare window of the same round.
awk -v w="$designed_wait" '{ if ($2 == "bare") b[$1] = $4 - $3; else if ($2 == "before") { t[$1] = $4 - $3 } else { s[$1] = $4 - $3; if ($5 != "-" && $5 != "none") q[$1] = $5 - $3 - w * 1e9 } }
     END { for (r in s) if (r in b) { print "show", r, s[r] / b[r]; if (r in q) print "request", r, q[r] / b[r] }
           for (r in t) if (r in b) print "beforeshow", r, t[r] / b[r] }' "$results" |
    sort -k2,2n >"$work/ratios"
echo "   ratio to the bare window's first show in the same round, median [spread]:"
printf '     program first show:                 %.2f [%s]\n' "$(awk '$1 == "show" { print $3 }' "$work/ratios" | median)" \
    "$(awk '$1 == "show" { print $3 }' "$work/ratios" | spread3)"
printf '     first request minus designed waits: %.2f [%s]\n' "$(awk '$1 == "request" { print $3 }' "$work/ratios" | median)" \
    "$(awk '$1 == "request" { print $3 }' "$work/ratios" | spread3)"
if [ -n "$before_program" ]; then
    printf '     before: first show:                 %.2f [%s]\n' "$(awk '$1 == "beforeshow" { print $3 }' "$work/ratios" | median)" \
        "$(awk '$1 == "beforeshow" { print $3 }' "$work/ratios" | spread3)"
    echo "   before, per round (show ratio):$(awk '$1 == "beforeshow" { printf "  %d: %.2f", $2, $3 }' "$work/ratios")"
fi
echo "   per round (show ratio / request ratio):$(awk '{ v[$1 " " $2] = sprintf("%.2f", $3); r[$2] = 1 }
    END { for (k = 1; k <= 100; ++k) if (k in r) printf "  %d: %s/%s", k, v["show " k], (("request " k) in v ? v["request " k] : "-") }' "$work/ratios")"
echo "   time from the first show to the request minus designed waits: $(awk -v w="$designed_wait" '$2 == "program" && $5 != "-" && $5 != "none" { print ($5 - $4) / 1e6 - w * 1000 }' "$results" | median | awk '{ printf "%.1f", $1 }') ms (median)"
if [ $failed -ne 0 ]; then
    echo "run.sh: some starts could not be measured; their figures are left out above" >&2
    exit 1
fi
