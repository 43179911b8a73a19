# corvane-apctl in the host namespace, for the companion's end-to-end scripts. Source after
# checks.sh; $apctl is the program.
#   run NAME STATUS ARGS...    corvane-apctl ARGS must exit with STATUS; standard input from
#                              $work/NAME.in when it exists; its output is kept in $work/NAME.out
#                              and $work/NAME.err (time limit $RUN_SECONDS, 60)
run() {
    local name=$1 want=$2 input=/dev/null
    shift 2
    [ -f "$work/$name.in" ] && input="$work/$name.in"
    timeout "${RUN_SECONDS:-60}" ip netns exec "$NETLAN_HOST" "$apctl" "$@" <"$input" >"$work/$name.out" \
        2>"$work/$name.err"
    local got=$?
    if [ "$got" -ne "$want" ]; then
        fail "$name: corvane-apctl $* exited with $got, expected $want"
        sed 's/^/    out: /' "$work/$name.out"
        sed 's/^/    err: /' "$work/$name.err"
        return 1
    fi
    echo "ok: $name (status $got)"
}
