#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs each one for FUZZ_SECONDS (default 60), starting
# from its seed corpus in tests/fuzz/corpus/. Prints one summary line per target and
# exits non-zero when any target reports a finding (crash, leak, time-out, memory
# limit). New corpus inputs and findings stay in the build directory.
#   FUZZ_SECONDS=60 bash scripts/fuzz.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-build/fuzz}
# libFuzzer reads a time limit of 0 as none at all.
case "$seconds" in '' | *[!0-9]* | 0*) echo "fuzz: FUZZ_SECONDS must be a whole number from 1" >&2; exit 2 ;; esac

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
    -DCORVANE_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_CXX_FLAGS="$flags" >/dev/null
mapfile -t all <"$build/tests/fuzz/fuzz_targets.txt"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
results=()
failed=0
for t in "${targets[@]}"; do
    [ -n "$t" ] || continue
    work="$build/fuzz-work/$t"
    rm -rf "$work/findings"
    mkdir -p "$work/corpus" "$work/findings"
    log="$work/fuzz.log"
    status=0
    # -timeout: one input taking 10 s counts as a hang. The outer timeout only guards
    # against a fuzzer that does not stop by itself.
    timeout --kill-after=10 $((seconds + 120)) "$build/tests/fuzz/fuzz_$t" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$work/findings/" "$work/corpus" "tests/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    findings=$(find "$work/findings" -type f | wc -l)
    if [ "$status" -ne 0 ] && [ "$findings" -eq 0 ]; then
        findings=1 # stopped abnormally without leaving an input behind
    fi
    if [ "$findings" -ne 0 ]; then
        failed=1
        echo "---- fuzz_$t: status $status; last lines of $log"
        tail -n 40 "$log"
        find "$work/findings" -type f -printf '  finding: %p\n'
    fi
    results+=("$(printf '%-22s %14s %9s' "$t" "${runs:-?}" "$findings")")
done

echo "== fuzz summary (${seconds} s each)"
printf '%-22s %14s %9s\n' target executions findings
printf '%s\n' "${results[@]}"
if [ "$failed" -ne 0 ]; then
    echo "fuzz: findings above; replay one with: $build/tests/fuzz/fuzz_<target> <finding file>"
    exit 1
fi
echo "fuzz: findings: none"
