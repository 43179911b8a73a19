#!/usr/bin/env bash
# The Download dialog uploads to a real in.tftpd in a device namespace. The server
# answers from a new port for each transfer (the transfer identifier) and maps the
# file name "/" to upload.bin. nftables in the device namespace counts what the host
# sends and keeps one address silent; for one run nftables on both ends of the link
# drops a twentieth of the datagrams in each direction.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
program="$CORVANE_BUILD_DIR/tests/e2e/firmware/e2e_download"
e2e_prologue fw in.tftpd nft cmp -- "$program"

netlan_host
netlan_device dev
dev="$NETLAN_PREFIX-dev"
netlan_link fw0 10.231.0.1/24 dev 10.231.0.2/24
# A second device address where nothing answers; .4 to .6 are the scripted peer's.
for a in 3 4 5 6; do ip -n "$dev" addr add "10.231.0.$a/24" dev lan0; done

mkdir "$work/root" "$work/images"
chmod 0777 "$work/root"
printf 'r ^/$ upload.bin\n' >"$work/remap"

ip netns exec "$dev" nft -f - <<'NFT' || exit 1
table inet fwtest {
    counter fromhost {}
    counter silent {}
    counter datapackets {}
    counter errorpackets {}
    counter errorstotransfer {}
    chain input {
        type filter hook input priority 0; policy accept;
        udp sport 14321 counter name fromhost
        ip daddr 10.231.0.2 udp sport 14321 @th,64,16 3 counter name datapackets
        ip daddr 10.231.0.2 udp sport 14321 @th,64,16 5 counter name errorpackets
        ip daddr 10.231.0.2 udp sport 14321 udp dport != 69 @th,64,16 5 counter name errorstotransfer
        ip daddr 10.231.0.3 udp dport 69 counter name silent drop
    }
}
NFT

# A retransmission time of 3 s keeps the server dallying after its final ack long
# enough to answer our one-second retransmission of a final block whose ack was lost.
netlan_spawn "$dev" "$work/tftpd.log" in.tftpd -L -c -s -m "$work/remap" -T 3000000 -a 10.231.0.2:69 "$work/root"
netlan_wait_port "$dev" 69 10 || { cat "$work/tftpd.log"; exit 1; }

# A scripted peer misbehaves in the ways a real server does only by chance.
peerlog="$work/peer.log"
netlan_spawn "$dev" "$work/peer.err" python3 "$CORVANE_SOURCE_DIR/tests/e2e/lib/tftppeer.py" "$peerlog" 500 \
    10.231.0.4=repeat 10.231.0.5=explain 10.231.0.6=dupack
for i in $(seq 1 100); do grep -q '^ready' "$peerlog" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready' "$peerlog" || { echo "FAIL: the scripted peer did not start: $(cat "$work/peer.err")"; exit 1; }

export FW_PEER_LOG="$peerlog" FW_REPEAT_IP=10.231.0.4 FW_EXPLAIN_IP=10.231.0.5 FW_DUPACK_IP=10.231.0.6
export FW_DEVICE_IP=10.231.0.2 FW_SILENT_IP=10.231.0.3 FW_ADAPTER_IP=10.231.0.1 FW_IFACE=fw0
export FW_ROOT="$work/root" FW_TARGET=upload.bin FW_WORK="$work/images" FW_DEVICE_NS="$dev"

status=0
echo "== clean link"
netlan_in "$NETLAN_HOST" timeout 300 "$program" sizes deviceError silentDevice repeatedAckEndsInTimeOut \
    deviceOwnWords duplicatedAckFromScriptedPeer || status=1

echo "== in.tftpd's acknowledgement of block 3 arrives twice"
ip netns exec "$dev" nft -f - <<'NFT' || exit 1
table ip fwdup {
    chain output {
        type filter hook output priority 0; policy accept;
        ip saddr 10.231.0.2 udp dport 14321 @th,64,32 0x00040003 dup to 10.231.0.1 device "lan0"
    }
}
NFT
FW_DUPLICATED=1 netlan_in "$NETLAN_HOST" timeout 120 "$program" duplicatedAckFromInTftpd || status=1
ip netns exec "$dev" nft delete table ip fwdup

echo "== 5% loss in each direction"
# The upload gives up after five retransmissions of one block without progress. At 10%
# loss each way a try fails with p = 0.19, so one of a 64 KiB image's 128 blocks runs
# out of tries in about 3% of runs (seen in CI); at 5% it is about 0.1%, and the run
# still loses a dozen datagrams to recover from.
# Both directions are dropped where they arrive: a drop on the sending side's output
# hook fails the send itself (EPERM), and in.tftpd gives up a transfer on that, which
# no lossy link does.
ip netns exec "$dev" nft -f - <<'NFT' || exit 1
table inet fwloss {
    chain input {
        type filter hook input priority -10; policy accept;
        iifname "lan0" numgen random mod 20 == 0 drop
    }
}
NFT
ip netns exec "$NETLAN_HOST" nft -f - <<'NFT' || exit 1
table inet fwloss {
    chain prerouting {
        type filter hook prerouting priority -10; policy accept;
        iifname "fw0" numgen random mod 20 == 0 drop
    }
}
NFT
FW_LOSSY=1 netlan_in "$NETLAN_HOST" timeout 300 "$program" lossyLink || status=1
ip netns exec "$dev" nft delete table inet fwloss
ip netns exec "$NETLAN_HOST" nft delete table inet fwloss

# Last: should the cancelled transfer's server process not take the error packet, it
# would go on retransmitting its ack to port 14321 for a while, and an upload started
# meanwhile would take it for its own.
echo "== cancel"
netlan_in "$NETLAN_HOST" timeout 120 "$program" cancelStopsSending || status=1

exit $status
