#!/usr/bin/env bash
# The Download dialog uploads to a real in.tftpd in a device namespace. The server
# answers from a new port for each transfer (the transfer identifier) and maps the
# file name "/" to upload.bin. nftables in the device namespace counts what the host
# sends and keeps one address silent; for one run nftables on both ends of the link
# drops a tenth of the datagrams in each direction.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
netlan_init

program="$CORVANE_BUILD_DIR/tests/e2e/firmware/e2e_download"
for tool in in.tftpd nft cmp; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "FAIL: $program is not built" >&2; exit 1; }

work=$(mktemp -d /tmp/corvane-fw.XXXXXX)
cleanup_work() { rm -rf "$work"; }
trap 'netlan_cleanup; cleanup_work' EXIT

netlan_host
netlan_device dev
dev="$NETLAN_PREFIX-dev"
netlan_link fw0 10.231.0.1/24 dev 10.231.0.2/24
# A second device address where nothing answers.
ip -n "$dev" addr add 10.231.0.3/24 dev lan0

mkdir "$work/root" "$work/images"
chmod 0777 "$work/root"
printf 'r ^/$ upload.bin\n' >"$work/remap"

ip netns exec "$dev" nft -f - <<'NFT' || exit 1
table inet fwtest {
    counter fromhost {}
    counter silent {}
    chain input {
        type filter hook input priority 0; policy accept;
        udp sport 14321 counter name fromhost
        ip daddr 10.231.0.3 udp dport 69 counter name silent drop
    }
}
NFT

# A retransmission time of 3 s keeps the server dallying after its final ack long
# enough to answer our one-second retransmission of a final block whose ack was lost.
netlan_spawn "$dev" "$work/tftpd.log" in.tftpd -L -c -s -m "$work/remap" -T 3000000 -a 10.231.0.2:69 "$work/root"
netlan_wait_port "$dev" 69 10 || { cat "$work/tftpd.log"; exit 1; }

export FW_DEVICE_IP=10.231.0.2 FW_SILENT_IP=10.231.0.3 FW_ADAPTER_IP=10.231.0.1 FW_IFACE=fw0
export FW_ROOT="$work/root" FW_TARGET=upload.bin FW_WORK="$work/images" FW_DEVICE_NS="$dev"

status=0
echo "== clean link"
netlan_in "$NETLAN_HOST" timeout 300 "$program" sizes deviceError silentDevice || status=1

echo "== 10% loss in each direction"
# Both directions are dropped where they arrive: a drop on the sending side's output
# hook fails the send itself (EPERM), and in.tftpd gives up a transfer on that, which
# no lossy link does.
ip netns exec "$dev" nft -f - <<'NFT' || exit 1
table inet fwloss {
    chain input {
        type filter hook input priority -10; policy accept;
        iifname "lan0" numgen random mod 10 == 0 drop
    }
}
NFT
ip netns exec "$NETLAN_HOST" nft -f - <<'NFT' || exit 1
table inet fwloss {
    chain prerouting {
        type filter hook prerouting priority -10; policy accept;
        iifname "fw0" numgen random mod 10 == 0 drop
    }
}
NFT
FW_LOSSY=1 netlan_in "$NETLAN_HOST" timeout 300 "$program" lossyLink || status=1
ip netns exec "$dev" nft delete table inet fwloss
ip netns exec "$NETLAN_HOST" nft delete table inet fwloss

# Last: the cancelled transfer's server process goes on retransmitting its ack to
# port 14321 for a while, and an upload started meanwhile would take it for its own.
echo "== cancel"
netlan_in "$NETLAN_HOST" timeout 120 "$program" cancelStopsSending || status=1

exit $status
