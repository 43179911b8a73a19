#!/usr/bin/env bash
# Targets of corvane-apctl in a namespaced LAN: devices by MAC and by address, from a
# file and from standard input, each once however often named; set-ip batches from CSV;
# upgrade --all --match against corvane-apsim and one real in.tftpd per device address.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/apctl.sh"
apctl="$CORVANE_BUILD_DIR/bin/corvane-apctl"
setiplog="$CORVANE_SOURCE_DIR/tests/e2e/ipconfig/setiplog.py"
e2e_prologue apctl-targets in.tftpd -- "$apctl" "$NETLAN_APSIM"

# set_ip_requests: "mac ip" of every SetIpRequest corvane-apsim received, in order
set_ip_requests() {
    python3 - "$work/apsim.log" <<'PY'
import json, sys
for r in map(json.loads, open(sys.argv[1])):
    if r.get('dir') == 'rx' and r.get('kind') in ('StaticIpRequest', 'EnableDhcpRequest'):
        b = bytes.fromhex(r['hex'])
        print(r['kind'], b[8:14].hex(), '.'.join(str(x) for x in b[20:24]))
PY
}

netlan_host
netlan_device dev
dev="$NETLAN_PREFIX-dev"
netlan_link eth0 10.232.0.1/24 dev 10.232.0.2/24
for a in 3 4 5; do ip -n "$dev" addr add "10.232.0.$a/24" dev lan0; done
cat >"$work/devices.json" <<'JSON'
{"devices": [
  {"ip": "10.232.0.3", "mac": "00-0A-FF-00-00-03", "name": "AP-Lobby", "essid": "Office", "setIp": {"result": 0}},
  {"ip": "10.232.0.4", "mac": "00-0A-FF-00-00-04", "name": "Store-1", "essid": "AP-Guest", "setIp": {"result": 0}},
  {"ip": "10.232.0.5", "mac": "00-0A-FF-00-00-05", "name": "Depot", "essid": "Depot", "setIp": {"result": 0}}
]}
JSON
netlan_spawn "$dev" "$work/apsim.out" "$NETLAN_APSIM" --devices "$work/devices.json" --log "$work/apsim.log" \
    --exit-after 120
netlan_wait_port "$dev" 4000 5 || { fail "corvane-apsim did not start: $(cat "$work/apsim.out")"; exit 1; }
printf 'r ^/$ upload.bin\n' >"$work/remap"
for a in 3 4 5; do
    mkdir "$work/root$a" && chmod 0777 "$work/root$a"
    netlan_spawn "$dev" "$work/tftpd$a.log" in.tftpd -L -c -s -m "$work/remap" -a "10.232.0.$a:69" "$work/root$a"
done
netlan_wait_port "$dev" 69 5 || fail "in.tftpd did not start"
image="$work/fw.bin"
head -c 200000 /dev/urandom >"$image"
uploaded() { # the addresses whose server holds a byte-identical image, then removes them
    local a
    for a in 3 4 5; do
        cmp -s "$image" "$work/root$a/upload.bin" 2>/dev/null && echo "10.232.0.$a"
        rm -f "$work/root$a/upload.bin"
    done
}

# dhcp by MAC, by address and from standard input; the device named three ways once.
printf '# the lobby, twice\n00:0a:ff:00:00:03\n10.232.0.3\n\n10.232.0.5\n' >"$work/dhcp-stdin.in"
run dhcp-stdin 0 dhcp --from - 00-0A-FF-00-00-03 --wait 1
# Each line: the target as given, the answer, the device's name and MAC.
same dhcp-stdin "$work/dhcp-stdin.out" "$(printf '%s\n' $'00-0A-FF-00-00-03\tSet DHCP OK\tAP-Lobby\t00-0A-FF-00-00-03' \
    $'10.232.0.5\tSet DHCP OK\tDepot\t00-0A-FF-00-00-05')"
same dhcp-stdin-wire <(set_ip_requests) "$(printf 'EnableDhcpRequest 000aff000003 0.0.0.0\nEnableDhcpRequest 000aff000005 0.0.0.0')"

# A set-ip batch from a CSV file with a header; a device by its address.
cat >"$work/hosts.csv" <<'CSV'
MAC,IP,Mask,Gateway
00-0A-FF-00-00-04,10.232.0.44,255.255.255.0,10.232.0.1
10.232.0.3,10.232.0.33,255.255.255.0,10.232.0.1
CSV
run setip-batch 0 set-ip --from "$work/hosts.csv" --wait 1
same setip-batch "$work/setip-batch.out" "$(printf '%s\n' $'00-0A-FF-00-00-04\tSet IP OK\tStore-1\t00-0A-FF-00-00-04' \
    $'10.232.0.3\tSet IP OK\tAP-Lobby\t00-0A-FF-00-00-03')"
same setip-batch-wire <(set_ip_requests | tail -n 2) \
    "$(printf 'StaticIpRequest 000aff000004 10.232.0.44\nStaticIpRequest 000aff000003 10.232.0.33')"
# Refused lines send nothing: a gateway typo on line 3.
printf '00-0A-FF-00-00-04,10.232.0.44,255.255.255.0,10.232.0.1\n00-0A-FF-00-00-05,10.232.0.55,255.255.255.0,10.232.0.x\n' \
    >"$work/bad.csv"
before=$(wc -l <"$work/apsim.log")
run setip-bad 2 set-ip --from "$work/bad.csv"
grep -qF "$work/bad.csv:2: " "$work/setip-bad.err" || fail "setip-bad: no line number: $(cat "$work/setip-bad.err")"
[ "$(wc -l <"$work/apsim.log")" -eq "$before" ] || fail "setip-bad: something reached the devices"

# upgrade by MAC and from a file: each device once.
run upgrade-mac 0 upgrade "$image" 00-0A-FF-00-00-05 --wait 1
same upgrade-mac <(uploaded) "10.232.0.5"
run upgrade-name 0 upgrade "$image" name:Store-1 --wait 1
same upgrade-name <(uploaded) "10.232.0.4"
# The summary names the device the MAC found beside the address it was uploaded to.
grep -q '^10\.232\.0\.5  *Depot  *00-0A-FF-00-00-05  *ok ' "$work/upgrade-mac.out" ||
    fail "upgrade-mac: the summary does not name Depot: $(cat "$work/upgrade-mac.out")"
printf '10.232.0.4\n00-0a-ff-00-00-04\n10.232.0.3\n' >"$work/list.txt"
run upgrade-file 0 upgrade "$image" --from "$work/list.txt" --wait 1
same upgrade-file <(uploaded) "$(printf '10.232.0.3\n10.232.0.4')"
[ "$(grep -c '^10\.232\.0\.4 ' "$work/upgrade-file.out")" -eq 1 ] || fail "upgrade-file: 10.232.0.4 not once: $(cat "$work/upgrade-file.out")"
# --all --match: the name or the ESS-ID.
run upgrade-match 0 upgrade "$image" --all --match 'AP-*' --wait 1
same upgrade-match <(uploaded) "$(printf '10.232.0.3\n10.232.0.4')"
run upgrade-all 0 upgrade "$image" --all --wait 1
same upgrade-all <(uploaded) "$(printf '10.232.0.3\n10.232.0.4\n10.232.0.5')"
run upgrade-none 1 upgrade "$image" --all --match 'Nothing*' --wait 0.5
same upgrade-none <(uploaded) ""
# A MAC that no device answers with: the others still get the image; status 1.
run upgrade-missing 1 upgrade "$image" 00-0A-FF-00-00-09 10.232.0.5 --wait 0.5
same upgrade-missing <(uploaded) "10.232.0.5"
grep -qF "no device with the MAC address 00-0A-FF-00-00-09 answered the search" "$work/upgrade-missing.err" ||
    fail "upgrade-missing: $(cat "$work/upgrade-missing.err")"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
