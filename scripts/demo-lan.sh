# The demo LAN, sourced by demo.sh and screenshots.sh: a host namespace with one
# adapter (eth0, 10.77.0.1/24) and a device namespace behind it that owns
# 10.99.0.0/16, where corvane-apsim plays the devices of scripts/demo-devices.json and
# in.tftpd takes firmware uploads for all of them (into $DEMO_WORK/tftp).
#   demo_lan_up BUILD_DIR WORK_DIR     sets NETLAN_HOST; cleanup runs on exit
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/lib/netlan.sh"

demo_lan_up() {
    local build=$1
    DEMO_WORK=$2
    netlan_init
    netlan_host
    netlan_device devices
    netlan_link eth0 10.77.0.1/24 devices 10.77.0.2/24
    netlan_range devices 10.99.0.0/16 eth0
    local dev_ns="$NETLAN_PREFIX-devices"
    mkdir -p "$DEMO_WORK/tftp"
    chmod 777 "$DEMO_WORK/tftp"
    printf 'r ^/$ firmware.bin\n' >"$DEMO_WORK/remap"
    netlan_spawn "$dev_ns" "$DEMO_WORK/apsim.out" "$(netlan_apsim "$build")" \
        --devices "$(dirname "${BASH_SOURCE[0]}")/demo-devices.json" --log "$DEMO_WORK/apsim.log"
    # One server per device address: bound to the wildcard, in.tftpd would answer from
    # the interface's own address, and a client drops replies from another host.
    local ip
    for ip in 10.99.0.1 10.99.0.2 10.99.0.3 10.99.0.4 10.99.0.5; do
        netlan_spawn "$dev_ns" "$DEMO_WORK/tftpd-$ip.out" /usr/sbin/in.tftpd -L -c -s -m "$DEMO_WORK/remap" \
            -a "$ip:69" "$DEMO_WORK/tftp"
    done
    netlan_wait_port "$dev_ns" 4000 5 && netlan_wait_port "$dev_ns" 69 5
}
