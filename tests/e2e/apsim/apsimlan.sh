# Shared set-up of the apsim end-to-end tests. Source after netlan.sh.
#   apsimlan_start DEVICE_FILE   host namespace with eth1 10.77.0.1/24, device namespace "dev"
#                                with lan0 10.77.0.2/24 owning 10.99.0.0/16, apsim running there;
#                                sets APSIM, WORK, DEVNS, APSIM_LOG, APSIM_PID
#   apsimlan_probe ARGS...       udpprobe.py in the host namespace, tied to eth1
#   apsimlan_stop                SIGTERM to apsim; fails unless it ends within 5 s
#   abort MESSAGE                report and exit 1 (tests/e2e/lib/checks.sh); each check here ends the run

source "$CORVANE_SOURCE_DIR/tests/e2e/lib/checks.sh"

apsimlan_start() {
    local devices=$1
    APSIM="$NETLAN_APSIM"
    [ -x "$APSIM" ] || abort "$APSIM is not built"
    WORK=$(mktemp -d)
    trap 'netlan_cleanup; rm -rf "$WORK"' EXIT
    netlan_host
    netlan_device dev
    DEVNS="$NETLAN_PREFIX-dev"
    netlan_link eth1 10.77.0.1/24 dev 10.77.0.2/24
    netlan_range dev 10.99.0.0/16 eth1
    cp "$devices" "$WORK/devices.json"
    APSIM_LOG="$WORK/apsim.log"
    netlan_spawn "$DEVNS" "$WORK/apsim.out" "$APSIM" --devices "$WORK/devices.json" --log "$APSIM_LOG" \
        --exit-after 120
    APSIM_PID=${NETLAN_PIDS[-1]}
    netlan_wait_port "$DEVNS" 4000 5 || { cat "$WORK/apsim.out" >&2; abort "apsim did not bind port 4000"; }
}

apsimlan_probe() {
    netlan_in "$NETLAN_HOST" python3 "$CORVANE_SOURCE_DIR/tests/e2e/apsim/udpprobe.py" --iface eth1 "$@"
}

apsimlan_stop() {
    kill -TERM "$APSIM_PID" 2>/dev/null || abort "apsim was no longer running"
    for _ in $(seq 1 100); do
        kill -0 "$APSIM_PID" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$APSIM_PID" 2>/dev/null && abort "apsim still runs 5 s after SIGTERM"
    wait "$APSIM_PID" || abort "apsim exited with status $? after SIGTERM"
}
