# A namespaced test LAN. Source this file, then:
#   netlan_init                      root check (exit 77 = skipped), unique prefix, cleanup trap
#   netlan_host                      the host namespace ($NETLAN_HOST), loopback up
#   netlan_device NAME               a device namespace ($NETLAN_PREFIX-NAME), loopback up
#   netlan_link IFACE HOST_CIDR DEV DEV_CIDR [DEV_IFACE]
#                                    veth pair: IFACE in the host namespace, DEV_IFACE (default
#                                    "lan0") in device namespace DEV; a CIDR may be "-" for none
#   netlan_range DEV CIDR IFACE      DEV owns every address of CIDR (local route on lo); the
#                                    host reaches the range through IFACE
#   netlan_in NS CMD...              run CMD inside namespace NS
#   netlan_spawn NS LOG CMD...       start CMD in NS in the background; its PID is appended
#                                    to NETLAN_PIDS and it is ended by the cleanup
#   netlan_wait_port NS PORT [SECS]  wait until a UDP port is bound in NS
#   netlan_apsim [BUILD_DIR]         prints the path of the build's device simulator,
#                                    corvane-apsim (CTest names it in CORVANE_APSIM; else
#                                    BUILD_DIR, $CORVANE_BUILD_DIR or build/dev, in bin/)
#   $NETLAN_APSIM                    the same path, for the tests that CTest runs
# Nothing here touches the machine's own namespace except creating and deleting ours.

# The one place that knows where a build puts the simulator: tests and the demo run the
# build's copy, never an installed one.
NETLAN__SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
netlan_apsim() {
    echo "${CORVANE_APSIM:-${1:-${CORVANE_BUILD_DIR:-$NETLAN__SOURCE_DIR/build/dev}}/bin/corvane-apsim}"
}
NETLAN_APSIM=$(netlan_apsim)

netlan_init() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIP: the namespaced LAN needs root" >&2
        exit 77
    fi
    if ! ip netns list >/dev/null 2>&1; then
        echo "SKIP: ip netns is not available" >&2
        exit 77
    fi
    NETLAN_PREFIX="cv$(printf '%04x' $((RANDOM % 65536)))$$"
    NETLAN_PREFIX=${NETLAN_PREFIX:0:10}
    NETLAN_NAMESPACES=()
    NETLAN_PIDS=()
    NETLAN_HOST=""
    trap netlan_cleanup EXIT
    trap 'exit 130' INT TERM
}

netlan_cleanup() {
    # Runs from EXIT traps of scripts with `set -e`: nothing here may fail.
    local pid ns
    for pid in "${NETLAN_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${NETLAN_PIDS[@]}"; do
        for _ in $(seq 1 20); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -9 "$pid" 2>/dev/null || true
    done
    for ns in "${NETLAN_NAMESPACES[@]}"; do
        # Any process still inside would keep the namespace's devices alive.
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            kill -9 "$pid" 2>/dev/null || true
        done
        ip netns delete "$ns" 2>/dev/null || true
    done
    NETLAN_NAMESPACES=()
    NETLAN_PIDS=()
    return 0
}

netlan__new_ns() {
    ip netns add "$1" || return 1
    NETLAN_NAMESPACES+=("$1")
    ip -n "$1" link set lo up
}

netlan_host() {
    NETLAN_HOST="$NETLAN_PREFIX-host"
    netlan__new_ns "$NETLAN_HOST"
}

netlan_device() {
    netlan__new_ns "$NETLAN_PREFIX-$1"
}

netlan_link() {
    local iface=$1 host_cidr=$2 dev="$NETLAN_PREFIX-$3" dev_cidr=$4 dev_iface=${5:-lan0}
    local peer="${NETLAN_PREFIX:0:6}$RANDOM"
    peer=${peer:0:15}
    ip link add "$iface" netns "$NETLAN_HOST" type veth peer name "$peer" netns "$dev" || return 1
    ip -n "$dev" link set "$peer" name "$dev_iface"
    [ "$host_cidr" != "-" ] && ip -n "$NETLAN_HOST" addr add "$host_cidr" dev "$iface"
    [ "$dev_cidr" != "-" ] && ip -n "$dev" addr add "$dev_cidr" dev "$dev_iface"
    ip -n "$NETLAN_HOST" link set "$iface" up
    ip -n "$dev" link set "$dev_iface" up
}

netlan_range() {
    local dev="$NETLAN_PREFIX-$1" cidr=$2 iface=$3
    ip -n "$dev" route add local "$cidr" dev lo
    # Replies from the range come back over lan0; the device side needs no route back
    # when it answers by broadcast or to an address on lan0's subnet.
    ip -n "$NETLAN_HOST" route add "$cidr" dev "$iface"
    ip netns exec "$NETLAN_HOST" sysctl -qw "net.ipv4.conf.$iface.rp_filter=0" net.ipv4.conf.all.rp_filter=0
}

netlan_in() {
    local ns=$1
    shift
    ip netns exec "$ns" "$@"
}

netlan_spawn() {
    local ns=$1 log=$2
    shift 2
    ip netns exec "$ns" "$@" >"$log" 2>&1 &
    NETLAN_PIDS+=($!)
}

netlan_wait_port() {
    local ns=$1 port=$2 secs=${3:-5} i
    for i in $(seq 1 $((secs * 20))); do
        ip netns exec "$ns" ss -Hlun "sport = :$port" 2>/dev/null | grep -q . && return 0
        sleep 0.05
    done
    echo "netlan: nothing bound UDP port $port in $ns after ${secs}s" >&2
    return 1
}
