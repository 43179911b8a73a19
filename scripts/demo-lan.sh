# The demo LAN, sourced by demo.sh and screenshots.sh: a host namespace with one
# adapter (eth0, 10.77.0.1/24) and a device namespace behind it that owns
# 10.99.0.0/16, where corvane-apsim plays the devices of scripts/demo-devices.json and
# in.tftpd takes firmware uploads for all of them (into $DEMO_WORK/tftp, one file per
# device address: 10.99.0.1.bin and so on).
#   demo_lan_up BUILD_DIR WORK_DIR     demo_lan_make, then demo_lan_servers
#   demo_lan_make WORK_DIR             the namespaces; sets NETLAN_HOST and DEMO_NS; the
#                                      cleanup (namespaces, servers, WORK_DIR) runs on exit
#   demo_lan_servers BUILD_DIR         the simulator and the TFTP servers; each is checked
#                                      to hold its port, else it says why and returns 1
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/lib/netlan.sh"

DEMO_DEVICES="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/demo-devices.json"
DEMO_TFTP_ADDRESSES=(10.99.0.1 10.99.0.2 10.99.0.3 10.99.0.4 10.99.0.5)

demo_lan_make() {
    DEMO_WORK=$1
    netlan_init
    # netlan_init's trap would leave the folder behind.
    trap 'netlan_cleanup; rm -rf "$DEMO_WORK"' EXIT
    netlan_host
    netlan_device devices
    netlan_link eth0 10.77.0.1/24 devices 10.77.0.2/24
    netlan_range devices 10.99.0.0/16 eth0
    DEMO_NS="$NETLAN_PREFIX-devices"
    mkdir -p "$DEMO_WORK/tftp"
    chmod 777 "$DEMO_WORK/tftp"
    # Each device's server writes a file of its own, as each real device has its own
    # flash: in.tftpd locks the file it writes and drops a write request for a locked
    # one unanswered, so that with one file for all a batch would go one device after
    # the other, each waiting on its resends until the one before had finished.
    local ip
    for ip in "${DEMO_TFTP_ADDRESSES[@]}"; do
        printf 'r ^/$ %s.bin\n' "$ip" >"$DEMO_WORK/remap-$ip"
    done
}

# demo_lan_wait NAME PID LOG PORT [ADDRESS]: the program started as PID holds the UDP
# port (on ADDRESS), within 5 s; else why not, in its own words or by the program that
# holds the port instead.
# The program and PID that hold a port, as "python3 (pid 42)".
demo_lan_holder() {
    ip netns exec "$DEMO_NS" ss -Hlunp "$1" 2>/dev/null |
        sed -n 's/.*users:(("\([^"]*\)",pid=\([0-9]*\).*/\1 (pid \2)/p' | head -n 1
}

demo_lan_wait() {
    local name=$1 pid=$2 log=$3 port=$4 address=${5:-} filter holder
    filter="sport = :$port"
    [ -n "$address" ] && filter="src $address:$port"
    for _ in $(seq 1 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            # Its last words may still be on their way through the syslog reader.
            for _ in $(seq 1 20); do
                grep -qF "[$pid]:" "$DEMO_WORK/syslog" 2>/dev/null && break
                sleep 0.05
            done
            holder=$(demo_lan_holder "$filter" || true)
            echo "demo: $name did not start${holder:+ (UDP port $port${address:+ on $address} is held by $holder)}:" >&2
            { cat "$log"; grep -F "[$pid]:" "$DEMO_WORK/syslog" 2>/dev/null || true; } | sed 's/^/    /' >&2
            return 1
        fi
        ip netns exec "$DEMO_NS" ss -Hlunp "$filter" 2>/dev/null | grep -q "pid=$pid," && return 0
        sleep 0.05
    done
    holder=$(demo_lan_holder "$filter" || true)
    echo "demo: $name did not take UDP port $port${address:+ on $address} within 5 s${holder:+; it is held by $holder}" >&2
    sed 's/^/    /' "$log" >&2 || true
    return 1
}

# in.tftpd says why it stops only to syslog. Its /dev/log is a socket of ours, read into
# $DEMO_WORK/syslog, in a mount namespace of its own (nothing of the machine's /dev
# changes).
demo_lan_syslog() {
    netlan_spawn "$DEMO_NS" "$DEMO_WORK/syslog.out" python3 -c '
import re, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "a") as out:
    while True:
        text = s.recv(65536).decode("utf-8", "replace").rstrip("\0\n")
        # "<27>Jan  3 03:30:00 in.tftpd[42]: ..." without priority and time
        out.write(re.sub(r"^<[0-9]+>(\w{3} [ 0-9]\d [0-9:]{8} )?", "", text) + "\n")
        out.flush()
' "$DEMO_WORK/syslog.sock" "$DEMO_WORK/syslog"
    for _ in $(seq 1 100); do
        [ -S "$DEMO_WORK/syslog.sock" ] && return 0
        sleep 0.05
    done
    echo "demo: the syslog reader for in.tftpd did not start: $(cat "$DEMO_WORK/syslog.out")" >&2
    return 1
}

demo_lan_tftpd() { # ADDRESS
    netlan_spawn "$DEMO_NS" "$DEMO_WORK/tftpd-$1.out" unshare -m sh -c \
        'mount -t tmpfs -o size=64k,mode=0755 demo-dev /dev && mknod -m 666 /dev/null c 1 3 &&
         ln -s "$1" /dev/log && shift && exec "$@"' \
        sh "$DEMO_WORK/syslog.sock" /usr/sbin/in.tftpd -L -c -s -m "$DEMO_WORK/remap-$1" -a "$1:69" "$DEMO_WORK/tftp"
}

demo_lan_servers() {
    local build=$1 ip
    netlan_spawn "$DEMO_NS" "$DEMO_WORK/apsim.out" "$(netlan_apsim "$build")" \
        --devices "$DEMO_DEVICES" --log "$DEMO_WORK/apsim.log"
    demo_lan_wait corvane-apsim "${NETLAN_PIDS[-1]}" "$DEMO_WORK/apsim.out" 4000 || return 1
    # One server per device address: bound to the wildcard, in.tftpd would answer from
    # the interface's own address, and a client drops replies from another host.
    demo_lan_syslog || return 1
    for ip in "${DEMO_TFTP_ADDRESSES[@]}"; do
        demo_lan_tftpd "$ip"
        demo_lan_wait "in.tftpd for $ip" "${NETLAN_PIDS[-1]}" "$DEMO_WORK/tftpd-$ip.out" 69 "$ip" || return 1
    done
}

demo_lan_up() {
    demo_lan_make "$2"
    demo_lan_servers "$1"
}
