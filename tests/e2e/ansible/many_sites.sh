#!/usr/bin/env bash
# The corvane.ap collection over real SSH between namespaced sites. A controller
# namespace runs ansible-playbook with the collection's sites playbook against two site
# namespaces; each site runs its own sshd (own host key and configuration, port 2222)
# and the installed corvane-apctl, with a LAN of apsim devices behind it (site B with an
# in.tftpd per device). Four runs:
#   check mode   every change reported, nothing of the set-IP exchange or TFTP sent
#   first run    the report holds every device of both sites with its site; two
#                addresses at site A (the exact request bytes apsim received); every
#                device of site B whose name matches gets a byte-identical image
#   second run   the two addresses report no change and send nothing; a device that does
#                not answer fails its item with corvane-apctl's message and status, while
#                site B's tasks finish
# The companion and the collection are installed from the build tree into a prefix, by
# the install rules the Debian packages are made of.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/checks.sh"
netlan_init
apsim=${NETLAN_APSIM:-$CORVANE_BUILD_DIR/tools/apsim/apsim}
setiplog="$CORVANE_SOURCE_DIR/tests/e2e/ipconfig/setiplog.py"
sshd=/usr/sbin/sshd
missing=()
for tool in ansible-playbook ssh ssh-keygen in.tftpd cmp "$sshd"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    # On a developer's machine that lacks them, a skip; CI installs them, so there it fails.
    [ "${CI:-}" = true ] && { echo "FAIL: ${missing[*]} missing (scripts/install-deps.sh installs them)"; exit 1; }
    echo "SKIP: ${missing[*]} missing; run scripts/install-deps.sh"
    exit 77
fi
for f in "$apsim" "$CORVANE_BUILD_DIR/bin/corvane-apctl"; do
    [ -x "$f" ] || { echo "FAIL: $f is not built"; exit 1; }
done

work=$(mktemp -d /tmp/corvane-sites.XXXXXX)
chmod 755 "$work"
trap 'netlan_cleanup; rm -rf "$work"' EXIT

prefix="$work/prefix"
cmake --install "$CORVANE_BUILD_DIR" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
collections="$prefix/share/ansible/collections"
[ -f "$collections/ansible_collections/corvane/ap/plugins/modules/address.py" ] ||
    { echo "FAIL: the install put no corvane.ap collection under $collections"; exit 1; }

# --- the namespaces: controller, two sites, each site's device LAN
ctrl="$NETLAN_PREFIX-ctrl"
netlan_device ctrl
for site in a b; do
    netlan_device "site$site"
    netlan_device "dev$site"
done
n=1
for site in a b; do
    NETLAN_HOST=$ctrl netlan_link "wan$site" "10.240.$n.1/24" "site$site" "10.240.$n.2/24" wan0
    NETLAN_HOST="$NETLAN_PREFIX-site$site" netlan_link lan0 "10.77.$n.1/24" "dev$site" "10.77.$n.2/24"
    NETLAN_HOST="$NETLAN_PREFIX-site$site" netlan_range "dev$site" "10.98.$n.0/24" lan0
    n=$((n + 1))
done

# --- devices: site A's two are moved by the playbook, the third never answers a Set-IP
# request; site B's AP-B-* take the image, Lab-B-9 does not match (and has no server).
cat >"$work/devices-a.json" <<'JSON'
{"devices": [
  {"ip": "10.98.1.11", "mac": "00-0A-FF-A1-00-11", "essid": "SiteA", "channel": 6, "wep": 1, "name": "AP-A-1",
   "setIp": {"apply": true}},
  {"ip": "10.98.1.12", "mac": "00-0A-FF-A1-00-12", "essid": "SiteA", "channel": 11, "name": "AP-A-2",
   "setIp": {"apply": true}},
  {"ip": "10.98.1.13", "mac": "00-0A-FF-A1-00-13", "essid": "SiteA", "name": "AP-A-Mute", "setIp": {"answer": false}}
]}
JSON
cat >"$work/devices-b.json" <<'JSON'
{"devices": [
  {"ip": "10.98.2.21", "mac": "00-0A-FF-B2-00-21", "essid": "SiteB", "name": "AP-B-1"},
  {"ip": "10.98.2.22", "mac": "00-0A-FF-B2-00-22", "essid": "SiteB", "name": "AP-B-2"},
  {"ip": "10.98.2.23", "mac": "00-0A-FF-B2-00-23", "essid": "SiteB", "name": "AP-B-3"},
  {"ip": "10.98.2.29", "mac": "00-0A-FF-B2-00-29", "essid": "Lab", "name": "Lab-B-9"}
]}
JSON
for site in a b; do
    netlan_spawn "$NETLAN_PREFIX-dev$site" "$work/apsim-$site.out" "$apsim" --devices "$work/devices-$site.json" \
        --log "$work/apsim-$site.log" --exit-after 170
    netlan_wait_port "$NETLAN_PREFIX-dev$site" 4000 5 || { echo "FAIL: apsim at site $site: $(cat "$work/apsim-$site.out")"; exit 1; }
done
printf 'r ^/$ firmware.bin\n' >"$work/remap"
for a in 21 22 23; do
    mkdir -m 0777 "$work/tftp-$a"
    netlan_spawn "$NETLAN_PREFIX-devb" "$work/tftpd-$a.log" in.tftpd -L -c -s -m "$work/remap" -a "10.98.2.$a:69" "$work/tftp-$a"
done
netlan_wait_port "$NETLAN_PREFIX-devb" 69 5 || exit 1

# --- sshd at each site: the test's own host key, configuration and port, never the system's
ssh-keygen -q -t ed25519 -N '' -C controller -f "$work/id_ed25519"
cp "$work/id_ed25519.pub" "$work/authorized_keys"
# Privilege separation needs this directory; Debian's service would make it the same way.
mkdir -p -m 0755 /run/sshd
: >"$work/known_hosts"
n=1
for site in a b; do
    mkdir "$work/site$site"
    ssh-keygen -q -t ed25519 -N '' -C "site$site" -f "$work/site$site/host_key"
    cat >"$work/site$site/sshd_config" <<CONF
Port 2222
ListenAddress 10.240.$n.2
HostKey $work/site$site/host_key
PidFile $work/site$site/sshd.pid
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
SetEnv PATH=$prefix/bin:/usr/sbin:/usr/bin:/sbin:/bin
LogLevel VERBOSE
CONF
    "$sshd" -t -f "$work/site$site/sshd_config" || { echo "FAIL: sshd refuses the configuration of site $site"; exit 1; }
    netlan_spawn "$NETLAN_PREFIX-site$site" "$work/sshd-$site.log" "$sshd" -D -e -f "$work/site$site/sshd_config"
    echo "[10.240.$n.2]:2222 $(cut -d' ' -f1,2 "$work/site$site/host_key.pub")" >>"$work/known_hosts"
    up=false
    for _ in $(seq 1 100); do
        ip netns exec "$NETLAN_PREFIX-site$site" ss -Hltn "src 10.240.$n.2:2222" | grep -q . && { up=true; break; }
        sleep 0.05
    done
    $up || { echo "FAIL: sshd at site $site did not listen: $(cat "$work/sshd-$site.log")"; exit 1; }
    n=$((n + 1))
done

# --- the controller: key, inventory of the two sites, configuration
head -c 100000 /dev/urandom >"$work/fw.bin"
mkdir "$work/ansible-home" "$work/local-tmp" "$work/remote-tmp" "$work/cp"
cat >"$work/ansible.cfg" <<CFG
[defaults]
stdout_callback = json
local_tmp = $work/local-tmp
remote_tmp = $work/remote-tmp
interpreter_python = /usr/bin/python3
collections_path = $collections
[ssh_connection]
control_path_dir = $work/cp
pipelining = True
CFG
inventory() { # FILE MUTE: site A's table, with the silent device when MUTE is "mute"
    local mute=""
    [ "$2" = mute ] && mute='{mac: "00:0a:ff:a1:00:13", ip: 10.98.1.103, mask: 255.255.255.0, gateway: 10.98.1.254}'
    cat >"$1" <<INV
corvane_sites:
  vars:
    ansible_user: root
    ansible_port: 2222
    ansible_ssh_private_key_file: $work/id_ed25519
    ansible_ssh_common_args: -F /dev/null -o UserKnownHostsFile=$work/known_hosts -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes
  hosts:
    site-a:
      ansible_host: 10.240.1.2
      corvane_ap_site: Site A
      corvane_ap_addresses:
        - {mac: 00-0A-FF-A1-00-11, ip: 10.98.1.101, mask: 255.255.255.0, gateway: 10.98.1.254}
        - {mac: "00:0a:ff:a1:00:12", ip: 10.98.1.102, mask: 255.255.255.0, gateway: 10.98.1.254}
        ${mute:+- $mute}
    site-b:
      ansible_host: 10.240.2.2
      corvane_ap_site: Site B
      corvane_ap_firmware_match: AP-B-*
      corvane_ap_firmware_dest: $work/siteb-firmware.bin
INV
}
inventory "$work/inventory.yml" plain
inventory "$work/inventory-mute.yml" mute

play() { # NAME INVENTORY [ansible-playbook options]: its JSON in $work/NAME.json, returns its status
    local name=$1 inv=$2
    shift 2
    timeout 150 ip netns exec "$ctrl" env ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_HOME="$work/ansible-home" \
        ANSIBLE_NOCOLOR=1 HOME="$work/ansible-home" ansible-playbook -i "$inv" corvane.ap.sites \
        -e "corvane_ap_firmware_image=$work/fw.bin corvane_ap_report=$work/report.json corvane_ap_wait=1" \
        "$@" >"$work/$name.json" 2>"$work/$name.err"
}
# check NAME STATUS PYTHON: the Python code judges run NAME's JSON as `run` (task(NAME)
# gives {host: result}; ADDRESS and UPLOAD name the playbook's tasks) and its exit status
# as `status`.
check() {
    python3 - "$work/$1.json" "$2" "$work" >"$work/$1.check" 2>&1 <<PY || {
import json, os, sys
run = json.load(open(sys.argv[1]))
status = int(sys.argv[2])
work = sys.argv[3]
ADDRESS, UPLOAD = """$address_task""", """$upload_task"""
def task(name):
    found = [t['hosts'] for p in run['plays'] for t in p['tasks'] if t['task']['name'] == name]
    assert len(found) == 1, (name, len(found))
    return found[0]
def items(name, host):
    return [(r['item']['mac'], r.get('changed'), r.get('failed', False)) for r in task(name)[host]['results']]
def static_requests(site):
    return [json.loads(l)['hex'] for l in open('%s/apsim-%s.log' % (work, site))
            if '"StaticIpRequest"' in l and '"dir":"rx"' in l]
$3
PY
        fail "$1: $(cat "$work/$1.check")"
        sed 's/^/    err: /' "$work/$1.err" | tail -n 20
        return 1
    }
    echo "ok: $1"
}
address_task="Set the addresses of the site's table"
upload_task="Upload the image to every matching device"
received() { for a in 21 22 23 29; do [ -e "$work/tftp-$a/firmware.bin" ] && echo "$a"; done; }

# --- check mode: what would change, and nothing sent but the searches
play check "$work/inventory.yml" --check
check check $? "
assert status == 0, status
assert items(ADDRESS, 'site-a') == [('00-0A-FF-A1-00-11', True, False), ('00:0a:ff:a1:00:12', True, False)], items(ADDRESS, 'site-a')
up = task(UPLOAD)['site-b']
assert up['changed'] and 'AP-B-*' in up['msg'], up
assert static_requests('a') == [], static_requests('a')
"
[ -z "$(received)" ] || fail "check mode: images reached $(received)"
[ -e "$work/report.json" ] && fail "check mode: the report was written"

# --- first run
# With a companion that uploads in parallel, and finds --all --match itself, the module
# has it do so.
parallel=False
all=False
ip netns exec "$ctrl" "$prefix/bin/corvane-apctl" upgrade --help >"$work/upgrade-help.txt" 2>&1
grep -q -- --parallel "$work/upgrade-help.txt" && parallel=True
grep -q -- --all "$work/upgrade-help.txt" && all=True
play first "$work/inventory.yml"
check first $? "
assert status == 0, status
report = json.load(open(work + '/report.json'))
got = sorted((d['site'], d['name'], d['ip'], d['mac'], d['adapter']) for d in report['devices'])
want = [('Site A', 'AP-A-1', '10.98.1.11', '00-0A-FF-A1-00-11', 'lan0'),
        ('Site A', 'AP-A-2', '10.98.1.12', '00-0A-FF-A1-00-12', 'lan0'),
        ('Site A', 'AP-A-Mute', '10.98.1.13', '00-0A-FF-A1-00-13', 'lan0'),
        ('Site B', 'AP-B-1', '10.98.2.21', '00-0A-FF-B2-00-21', 'lan0'),
        ('Site B', 'AP-B-2', '10.98.2.22', '00-0A-FF-B2-00-22', 'lan0'),
        ('Site B', 'AP-B-3', '10.98.2.23', '00-0A-FF-B2-00-23', 'lan0'),
        ('Site B', 'Lab-B-9', '10.98.2.29', '00-0A-FF-B2-00-29', 'lan0')]
assert got == want, got
sites = {s['site']: s for s in report['sites']}
assert sorted(sites) == ['Site A', 'Site B'], report['sites']
assert {'name': 'lan0', 'ip': '10.77.1.1'} in sites['Site A']['adapters'], sites['Site A']
assert {'name': 'lan0', 'ip': '10.77.2.1'} in sites['Site B']['adapters'], sites['Site B']
assert items(ADDRESS, 'site-a') == [('00-0A-FF-A1-00-11', True, False), ('00:0a:ff:a1:00:12', True, False)], items(ADDRESS, 'site-a')
up = task(UPLOAD)['site-b']
assert up['changed'] and not up.get('failed'), up
assert sorted((r['device'], r['changed']) for r in up['results']) == [
    ('10.98.2.21', True), ('10.98.2.22', True), ('10.98.2.23', True)], up['results']
assert ('--parallel' in up['command']) == $parallel, up['command']
assert ' '.join(up['command']).endswith('--all --match AP-B-* --wait 1 --parallel 8 --json') == $all, up['command']
"
for a in 21 22 23; do
    cmp -s "$work/fw.bin" "$work/tftp-$a/firmware.bin" || fail "first run: 10.98.2.$a has no byte-identical image"
done
[ "$(received)" = "$(printf '21\n22\n23')" ] || fail "first run: images at $(received | tr '\n' ' ')"

# The exact bytes of the set-IP exchange at site A: request and follow-up for each device,
# sequence 1, from lan0's MAC, and each device moved.
mac_a=$(ip -n "$NETLAN_PREFIX-sitea" -o link show lan0 | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p' | tr -d ':')
tail_mask="ffffff00 0a6201fe"
one="000affa10011 $mac_a 0a620165 $tail_mask"
two="000affa10012 $mac_a 0a620166 $tail_mask"
exchange=("87654321 2010 0001 $one" "87654321 a099 0001 $one" "87654321 2010 0001 $two" "87654321 a099 0001 $two")
python3 "$setiplog" "$work/apsim-a.log" --replies 2 --moved 10.98.1.11 10.98.1.101 --moved 10.98.1.12 10.98.1.102 \
    "${exchange[@]}" || fail "first run: the set-IP datagrams at site A"

# --- second run: no change for the two, the silent device fails, site B finishes
rm -f "$work"/tftp-*/firmware.bin
play second "$work/inventory-mute.yml"
check second $? "
assert status == 2, status
a = task(ADDRESS)['site-a']
assert a['failed'], a
assert items(ADDRESS, 'site-a') == [('00-0A-FF-A1-00-11', False, False), ('00:0a:ff:a1:00:12', False, False),
                                            ('00:0a:ff:a1:00:13', False, True)], items(ADDRESS, 'site-a')
mute = a['results'][2]
assert mute['msg'] == 'corvane-apctl: no answer from the device within 1 s' and mute['rc'] == 1, mute
up = task(UPLOAD)['site-b']
assert up['changed'] and not up.get('failed'), up
assert run['stats']['site-b']['failures'] == 0 and run['stats']['site-a']['failures'] == 1, run['stats']
"
for a in 21 22 23; do
    cmp -s "$work/fw.bin" "$work/tftp-$a/firmware.bin" || fail "second run: 10.98.2.$a has no byte-identical image"
done
mute="000affa10013 $mac_a 0a620167 $tail_mask"
python3 "$setiplog" "$work/apsim-a.log" --replies 2 --moved 10.98.1.11 10.98.1.101 --moved 10.98.1.12 10.98.1.102 \
    "${exchange[@]}" "87654321 2010 0001 $mute" || fail "second run: site A received more than the silent device's request"

if [ "$failures" -eq 0 ]; then echo "many sites: all checks passed"; exit 0; fi
echo "many sites: $failures failure(s)"
for f in "$work"/sshd-*.log; do echo "== $f"; tail -n 20 "$f"; done
exit 1
