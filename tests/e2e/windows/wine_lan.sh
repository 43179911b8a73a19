#!/usr/bin/env bash
# The Windows programs under Wine in a namespaced LAN with two adapters, against the Linux
# simulator and the real in.tftpd: corvane-apctl.exe discovers through both adapters,
# sets a device's address by its MAC (the bytes checked in apsim's log) and uploads an
# image that arrives byte-identical; the window finds both devices with its first search
# and is grabbed into $CORVANE_SCREENSHOT_OUT when that is set.
#   CORVANE_SOURCE_DIR          the checkout
#   CORVANE_BUILD_DIR           the Linux build (its corvane-apsim)
#   CORVANE_WINDOWS_BUILD_DIR   the windows preset's build
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/checks.sh"
winbuild=${CORVANE_WINDOWS_BUILD_DIR:?}
wine_run="$winbuild/wine-run.sh"
setiplog="$CORVANE_SOURCE_DIR/tests/e2e/ipconfig/setiplog.py"
netlan_init
for f in "$NETLAN_APSIM" "$wine_run" "$winbuild/bin/corvane-apctl.exe" "$winbuild/tst_wine_window.exe"; do
    [ -e "$f" ] || abort "$f is not built"
done
command -v in.tftpd > /dev/null || abort "in.tftpd is missing (scripts/install-deps.sh installs it)"
work=$(mktemp -d /tmp/corvane-wine-lan.XXXXXX)
export WINEPREFIX="$work/wineprefix"
wine_cleanup() {
    WINEPREFIX=$WINEPREFIX wineserver -k 2> /dev/null || true
    cleanup_all
}
trap wine_cleanup EXIT

netlan_host
netlan_device one
netlan_device two
netlan_link wa1 10.81.1.1/24 one 10.81.1.2/24
netlan_link wa2 10.81.2.1/24 two 10.81.2.2/24
netlan_range one 10.91.0.0/24 wa1
netlan_range two 10.92.0.0/24 wa2
cat > "$work/one.json" << 'JSON'
{"devices": [{"ip": "10.91.0.10", "mac": "00-0A-FF-3C-51-01", "essid": "Lobby", "channel": 11, "wep": 1,
              "name": "AP-One"}]}
JSON
cat > "$work/two.json" << 'JSON'
{"devices": [{"ip": "10.92.0.10", "mac": "00-0A-FF-3C-51-02", "essid": "Store", "channel": 6,
              "name": "AP-Two", "setIp": {"result": 0, "apply": true}}]}
JSON
run_apsim one one "$work/one.json"
run_apsim two two "$work/two.json"
# The TFTP server of the device that takes the upload.
ip -n "$NETLAN_PREFIX-one" addr add 10.81.1.20/24 dev lan0
mkdir -m 0777 "$work/root"
printf 'r ^/$ upload.bin\n' > "$work/remap"
netlan_spawn "$NETLAN_PREFIX-one" "$work/tftpd.log" in.tftpd -L -s -c -m "$work/remap" -a 10.81.1.20:69 "$work/root"
netlan_wait_port "$NETLAN_PREFIX-one" 69 5 || fail "in.tftpd did not start: $(cat "$work/tftpd.log")"

in_host() { ip netns exec "$NETLAN_HOST" "$@"; }
in_host bash "$CORVANE_SOURCE_DIR/scripts/windows/wine-prefix.sh" "$WINEPREFIX" || abort "no Wine prefix"
in_host env WINEDEBUG=-all wineserver -p > /dev/null 2>&1
in_host env WINEDEBUG=-all wine cmd /c exit > /dev/null 2>&1 < /dev/null

# run NAME STATUS ARGS...: corvane-apctl.exe under Wine in the host namespace.
run() {
    local name=$1 want=$2
    shift 2
    timeout 120 ip netns exec "$NETLAN_HOST" "$wine_run" "$winbuild/bin/corvane-apctl.exe" "$@" < /dev/null \
        > "$work/$name.raw" 2> "$work/$name.err"
    local got=$?
    tr -d '\r' < "$work/$name.raw" > "$work/$name.out"
    if [ "$got" -ne "$want" ]; then
        fail "$name: corvane-apctl.exe $* exited with $got, expected $want"
        sed 's/^/    out: /' "$work/$name.out"
        sed 's/^/    err: /' "$work/$name.err"
        return 1
    fi
    echo "ok: $name (status $got)"
}
# A Linux path as Windows programs under Wine see it, through the Z: drive.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
host_mac() { ip -n "$NETLAN_HOST" -o link show "$1" | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p' | tr -d ':'; }

# Discovery through both adapters, each device on the adapter it sits behind; the
# adapter is named as Windows names it (Wine: the Linux interface's name).
tab=$'\t'
run discover 0 discover --wait 2
same discover <(sort "$work/discover.out") "$(printf '%s\n' \
    "AP-One${tab}10.91.0.10${tab}Lobby${tab}11${tab}Enabled${tab}00-0A-FF-3C-51-01${tab}wa1${tab}10.81.1.1" \
    "AP-Two${tab}10.92.0.10${tab}Store${tab}6${tab}Disabled${tab}00-0A-FF-3C-51-02${tab}wa2${tab}10.81.2.1")"
# One discovery request through each adapter, carrying that adapter's MAC.
for pair in "one wa1" "two wa2"; do
    set -- $pair
    python3 - "$work/$1.log" "$(host_mac "$2")" << 'PY' || fail "discover: the request that reached $1"
import json, sys
log, mac = sys.argv[1], sys.argv[2]
got = [bytes.fromhex(r['hex']) for r in map(json.loads, open(log))
       if r.get('dir') == 'rx' and r.get('kind') == 'DiscoveryRequest']
assert len(got) == 1 and got[0][8:14].hex() == mac, [g.hex() for g in got]
PY
done

# Set-IP by MAC through the adapter the device answered on; the bytes apsim received.
run setip 0 set-ip 00-0A-FF-3C-51-02 --ip 10.92.0.50 --mask 255.255.255.0 --gateway 10.92.0.254
same setip "$work/setip.out" 'Set IP OK'
mac2=$(host_mac wa2)
python3 "$setiplog" "$work/two.log" --replies 1 --moved 10.92.0.10 10.92.0.50 \
    "87654321 2010 0001 000aff3c5102 $mac2 0a5c0032 ffffff00 0a5c00fe" \
    "87654321 a099 0001 000aff3c5102 $mac2 0a5c0032 ffffff00 0a5c00fe" || fail "setip: the datagrams apsim received"

# An upgrade: the image arrives byte-identical at the device's TFTP server.
head -c 300000 /dev/urandom > "$work/fw.bin"
run upgrade 0 upgrade "$(winpath "$work/fw.bin")" 10.81.1.20
cmp -s "$work/fw.bin" "$work/root/upload.bin" || fail "upgrade: the image at the device is not byte-identical"
says upgrade "$work/upgrade.out" "Data transmit finish"

# The window, with the program's own timing, lists both devices with its first search.
shot="$work/window.png"
if timeout 120 ip netns exec "$NETLAN_HOST" env QT_QPA_PLATFORM=offscreen \
    CORVANE_EXPECT="10.91.0.10=10.81.1.1,10.92.0.50=10.81.2.1" CORVANE_SCREENSHOT="$(winpath "$shot")" \
    "$wine_run" "$winbuild/tst_wine_window.exe" > "$work/window.test" 2>&1; then
    echo "ok: window"
    [ -n "${CORVANE_SCREENSHOT_OUT:-}" ] && cp "$shot" "$CORVANE_SCREENSHOT_OUT"
else
    fail "window"
    cat "$work/window.test"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "PASS: the Windows programs under Wine in a two-adapter LAN"
