#!/usr/bin/env bash
# The corvane.ap collection as an administrator runs it: ansible-playbook started by an
# ordinary user (netops, known only to this test) in a folder of their own, over real SSH
# as that user to namespaced sites. Each site runs its own sshd (own host key and
# configuration, port 2222) and the installed corvane-apctl, with a LAN of apsim devices
# behind it and an in.tftpd per device that takes an image; a third site has no sshd.
#   check mode   the devices a match would upgrade named, an address the companion
#                refuses failed, nothing of the set-IP exchange or TFTP sent, no report
#   first run    the README's command with a relative image: the report in the start
#                folder holds every site (the unreachable one with why), the devices
#                after the changes and what changed; two addresses at site A (the exact
#                request bytes apsim received), one of them then upgraded at its new
#                address; every matching device of site B gets a byte-identical image
#   second run   the two addresses report no change and send nothing; a device that does
#                not answer fails its item with corvane-apctl's message and status and
#                stops site A (in the report with why), while site B's tasks finish
#   --limit      the report holds the site in the limit
#   the firmware module with targets ["--all"] or an empty match fails, nothing sent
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

# --- the ordinary user: "netops", known only to this test. Every program that must see
# it (sshd, ssh, ansible-playbook) runs in a mount namespace of its own in which the
# test's passwd and group files stand in for the system's; nothing of the machine's
# accounts changes.
uid=64123
home="$work/netops"
mkdir -m 0755 "$work/etc" "$home"
{ cat /etc/passwd; echo "netops:*:$uid:$uid:ordinary test user:$home:/bin/bash"; } >"$work/etc/passwd"
{ cat /etc/group; echo "netops:x:$uid:"; } >"$work/etc/group"
chown "$uid:$uid" "$home"
accounts() { # NS CMD...: CMD in namespace NS, with netops known
    ip netns exec "$1" unshare -m sh -c 'mount --bind "$1/passwd" /etc/passwd && mount --bind "$1/group" /etc/group &&
        shift && exec "$@"' sh "$work/etc" "${@:2}"
}
as_netops() { # NS CMD...: CMD as netops in namespace NS
    accounts "$1" setpriv --reuid="$uid" --regid="$uid" --clear-groups env -i HOME="$home" USER=netops LOGNAME=netops \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "${@:2}"
}

# --- the namespaces: controller, two sites, each site's device LAN; a third site in the
# inventory has no sshd at all.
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

# --- devices: site A's two are moved by the playbook, and AP-A-1 then takes the image at
# its new address; the third never answers a Set-IP request. Site B's AP-B-* take the
# image, Lab-B-9 does not match (and has no server).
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
        --log "$work/apsim-$site.log" --exit-after 280
    netlan_wait_port "$NETLAN_PREFIX-dev$site" 4000 5 || { echo "FAIL: apsim at site $site: $(cat "$work/apsim-$site.out")"; exit 1; }
done
printf 'r ^/$ firmware.bin\n' >"$work/remap"
servers="1.11 1.101 2.21 2.22 2.23"
for a in $servers; do
    site=$([ "${a%%.*}" = 1 ] && echo a || echo b)
    mkdir -m 0777 "$work/tftp-$a"
    netlan_spawn "$NETLAN_PREFIX-dev$site" "$work/tftpd-$a.log" in.tftpd -L -c -s -m "$work/remap" -a "10.98.$a:69" "$work/tftp-$a"
done
for site in a b; do netlan_wait_port "$NETLAN_PREFIX-dev$site" 69 5 || exit 1; done

# --- sshd at each site: the test's own host key, configuration and port, never the system's
as_netops "$ctrl" ssh-keygen -q -t ed25519 -N '' -C controller -f "$home/id_ed25519"
cp "$home/id_ed25519.pub" "$work/authorized_keys"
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
AllowUsers netops
PermitRootLogin no
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
SetEnv PATH=$prefix/bin:/usr/sbin:/usr/bin:/sbin:/bin
LogLevel VERBOSE
CONF
    accounts "$NETLAN_PREFIX-site$site" "$sshd" -t -f "$work/site$site/sshd_config" ||
        { echo "FAIL: sshd refuses the configuration of site $site"; exit 1; }
    netlan_spawn "$NETLAN_PREFIX-site$site" "$work/sshd-$site.log" unshare -m sh -c \
        'mount --bind "$1/passwd" /etc/passwd && mount --bind "$1/group" /etc/group && shift && exec "$@"' \
        sh "$work/etc" "$sshd" -D -e -f "$work/site$site/sshd_config"
    echo "[10.240.$n.2]:2222 $(cut -d' ' -f1,2 "$work/site$site/host_key.pub")" >>"$work/known_hosts"
    up=false
    for _ in $(seq 1 100); do
        ip netns exec "$NETLAN_PREFIX-site$site" ss -Hltn "src 10.240.$n.2:2222" | grep -q . && { up=true; break; }
        sleep 0.05
    done
    $up || { echo "FAIL: sshd at site $site did not listen: $(cat "$work/sshd-$site.log")"; exit 1; }
    n=$((n + 1))
done

# --- the controller: netops's start folder with the inventory and the image, as the
# README has it; the configuration only says where the collection is and how to connect.
start="$home/start"
mkdir "$start" "$home/siteb"
head -c 100000 /dev/urandom >"$start/ap-2.4.1.bin"
cat >"$home/ansible.cfg" <<CFG
[defaults]
stdout_callback = json
interpreter_python = /usr/bin/python3
collections_path = $collections
[ssh_connection]
pipelining = True
CFG
inventory() { # FILE KIND: site A's table; "mute" adds the silent device, "bad" a refused address
    local extra=""
    [ "$2" = mute ] && extra='- {mac: "00:0a:ff:a1:00:13", ip: 10.98.1.103, mask: 255.255.255.0, gateway: 10.98.1.254}'
    [ "$2" = bad ] && extra='- {mac: "00:0a:ff:a1:00:13", ip: 10.98.1.255, mask: 255.255.255.0, gateway: 10.98.1.254}'
    cat >"$1" <<INV
corvane_sites:
  vars:
    ansible_user: netops
    ansible_port: 2222
    ansible_ssh_private_key_file: $home/id_ed25519
    ansible_ssh_common_args: -F /dev/null -o UserKnownHostsFile=$work/known_hosts -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -o ConnectTimeout=5
    corvane_ap_wait: 1
  hosts:
    site-a:
      ansible_host: 10.240.1.2
      corvane_ap_site: Site A
      corvane_ap_addresses:
        - {mac: 00-0A-FF-A1-00-11, ip: 10.98.1.101, mask: 255.255.255.0, gateway: 10.98.1.254}
        - {mac: "00:0a:ff:a1:00:12", ip: 10.98.1.102, mask: 255.255.255.0, gateway: 10.98.1.254}
        $extra
      corvane_ap_firmware_match: AP-A-1
      corvane_ap_firmware_dest: $home/sitea-firmware.bin
    site-b:
      ansible_host: 10.240.2.2
      corvane_ap_site: Site B
      corvane_ap_firmware_match: AP-B-*
      corvane_ap_firmware_dest: $home/siteb/firmware.bin
    site-c:
      ansible_host: 10.240.1.2
      ansible_port: 2223
      corvane_ap_site: Site C
INV
}
inventory "$start/sites.yml" plain
inventory "$start/sites-mute.yml" mute
inventory "$start/sites-bad.yml" bad
chown -R "$uid:$uid" "$start" "$home"

# The README's command, as netops in the start folder: `play NAME ARGS...` runs
# ansible-playbook ARGS, its JSON in $work/NAME.json; returns its status.
play() {
    local name=$1
    shift
    (cd "$start" && as_netops "$ctrl" timeout 150 env ANSIBLE_CONFIG="$home/ansible.cfg" ANSIBLE_NOCOLOR=1 \
        ansible-playbook "$@") >"$work/$name.json" 2>"$work/$name.err"
}
# check NAME STATUS PYTHON: the Python code judges run NAME's JSON as `run` (task(NAME)
# gives {host: result}; ADDRESS and UPLOAD name the playbook's tasks) and its exit status
# as `status`; `report()` reads the report in the start folder.
check() {
    python3 - "$work/$1.json" "$2" "$work" "$start" >"$work/$1.check" 2>&1 <<PY || {
import json, os, sys
run = json.load(open(sys.argv[1]))
status = int(sys.argv[2])
work, start = sys.argv[3], sys.argv[4]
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
def report():
    path = os.path.join(start, 'corvane-ap-devices.json')
    assert os.stat(path).st_uid == $uid, 'the report is not netops\'s'
    r = json.load(open(path))
    assert r['time'].endswith('Z') and len(r['time']) == 20, r['time']
    return r, {s['site']: s for s in r['sites']}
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
received() { for a in $servers; do [ -e "$work/tftp-$a/firmware.bin" ] && echo "$a"; done; }
# The reason is ssh's own words; on a loaded machine ssh may end before Ansible has handed
# it the module, and Ansible then says the data could not be sent (a broken pipe).
unreachable_c="
c = sites['Site C']
assert c['status'] == 'unreachable', c
assert 'Connection refused' in c['reason'] or ('could not be sent' in c['reason'] and 'Broken pipe' in c['reason']), c
assert c['devices_before'] == [] and c['addresses'] == [] and c['upgrades'] == [], c
"

# --- check mode: the matching devices named, the refused address failed, nothing sent
# but the searches, no report
play check -i sites-bad.yml corvane.ap.sites -e corvane_ap_firmware_image=ap-2.4.1.bin --check
check check $? "
assert status == 2, status
assert items(ADDRESS, 'site-a') == [('00-0A-FF-A1-00-11', True, False), ('00:0a:ff:a1:00:12', True, False),
                                    ('00:0a:ff:a1:00:13', False, True)], items(ADDRESS, 'site-a')
bad = task(ADDRESS)['site-a']['results'][2]
assert (bad['rc'], bad['msg']) == (2, 'corvane-apctl: 10.98.1.255 is not a valid IP address'), bad
up = task(UPLOAD)['site-b']
assert up['changed'] and up['would_upgrade'] == ['10.98.2.21', '10.98.2.22', '10.98.2.23'], up
assert '--dry-run' in up['command'], up['command']
assert static_requests('a') == [], static_requests('a')
assert run['stats']['site-b']['failures'] == 0, run['stats']
"
[ -z "$(received)" ] || fail "check mode: images reached $(received)"
[ -e "$start/corvane-ap-devices.json" ] && fail "check mode: the report was written"

# --- first run, the README's command line: a relative image, the report in the start
# folder with every site, the unreachable one too
play first -i sites.yml corvane.ap.sites -e corvane_ap_firmware_image=ap-2.4.1.bin
check first $? "
assert status == 2, status
r, sites = report()
assert sorted(sites) == ['Site A', 'Site B', 'Site C'], r['sites']
got = sorted((d['site'], d['name'], d['ip'], d['mac'], d['adapter'], d['adapter_ip']) for d in r['devices'])
want = [('Site A', 'AP-A-1', '10.98.1.101', '00-0A-FF-A1-00-11', 'lan0', '10.77.1.1'),
        ('Site A', 'AP-A-2', '10.98.1.102', '00-0A-FF-A1-00-12', 'lan0', '10.77.1.1'),
        ('Site A', 'AP-A-Mute', '10.98.1.13', '00-0A-FF-A1-00-13', 'lan0', '10.77.1.1'),
        ('Site B', 'AP-B-1', '10.98.2.21', '00-0A-FF-B2-00-21', 'lan0', '10.77.2.1'),
        ('Site B', 'AP-B-2', '10.98.2.22', '00-0A-FF-B2-00-22', 'lan0', '10.77.2.1'),
        ('Site B', 'AP-B-3', '10.98.2.23', '00-0A-FF-B2-00-23', 'lan0', '10.77.2.1'),
        ('Site B', 'Lab-B-9', '10.98.2.29', '00-0A-FF-B2-00-29', 'lan0', '10.77.2.1')]
assert got == want, got
a, b = sites['Site A'], sites['Site B']
assert a['status'] == 'ok' and b['status'] == 'ok', (a, b)
assert {'name': 'lan0', 'ip': '10.77.1.1'} in a['adapters'] and {'name': 'lan0', 'ip': '10.77.2.1'} in b['adapters'], r['sites']
assert sorted(d['ip'] for d in a['devices_before']) == ['10.98.1.11', '10.98.1.12', '10.98.1.13'], a['devices_before']
assert [(x['mac'], x['ip'], x['changed']) for x in a['addresses']] == [
    ('00-0A-FF-A1-00-11', '10.98.1.101', True), ('00:0a:ff:a1:00:12', '10.98.1.102', True)], a['addresses']
assert [(u['device'], u['changed']) for u in a['upgrades']] == [('10.98.1.101', True)], a['upgrades']
assert sorted((u['device'], u['changed']) for u in b['upgrades']) == [
    ('10.98.2.21', True), ('10.98.2.22', True), ('10.98.2.23', True)], b['upgrades']
$unreachable_c
up = task(UPLOAD)['site-b']
assert ' '.join(up['command']).endswith('--all --match AP-B-* --wait 1 --parallel 8 --json -- $home/siteb/firmware.bin'), up['command']
assert run['stats']['site-a']['failures'] == 0 and run['stats']['site-b']['failures'] == 0, run['stats']
"
for a in 1.101 2.21 2.22 2.23; do
    cmp -s "$start/ap-2.4.1.bin" "$work/tftp-$a/firmware.bin" || fail "first run: 10.98.$a has no byte-identical image"
done
[ "$(received | tr '\n' ' ')" = "1.101 2.21 2.22 2.23 " ] || fail "first run: images at $(received | tr '\n' ' ')"
grep -v 'running playbook inside collection' "$work/first.err" | grep -q WARNING &&
    fail "first run: warnings: $(grep WARNING "$work/first.err")"

# The exact bytes of the set-IP exchange at site A: request and follow-up for each device,
# sequence 1, from lan0's MAC, and each device moved.
mac_a=$(ip -n "$NETLAN_PREFIX-sitea" -o link show lan0 | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p' | tr -d ':')
tail_mask="ffffff00 0a6201fe"
one="000affa10011 $mac_a 0a620165 $tail_mask"
two="000affa10012 $mac_a 0a620166 $tail_mask"
exchange=("87654321 2010 0001 $one" "87654321 a099 0001 $one" "87654321 2010 0001 $two" "87654321 a099 0001 $two")
python3 "$setiplog" "$work/apsim-a.log" --replies 2 --moved 10.98.1.11 10.98.1.101 --moved 10.98.1.12 10.98.1.102 \
    "${exchange[@]}" || fail "first run: the set-IP datagrams at site A"

# --- second run: no change for the two, the silent device fails site A (in the report
# with why), site B finishes
rm -f "$work"/tftp-*/firmware.bin "$start/corvane-ap-devices.json"
play second -i sites-mute.yml corvane.ap.sites -e corvane_ap_firmware_image=ap-2.4.1.bin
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
r, sites = report()
a = sites['Site A']
assert a['status'] == 'failed' and a['failed_task'] == ADDRESS, a
assert [(x['mac'], x['changed'], x['failed'], x['msg']) for x in a['addresses']] == [
    ('00-0A-FF-A1-00-11', False, False, None), ('00:0a:ff:a1:00:12', False, False, None),
    ('00:0a:ff:a1:00:13', False, True, mute['msg'])], a['addresses']
assert a['upgrades'] == [], a['upgrades']
assert sites['Site B']['status'] == 'ok', sites['Site B']
$unreachable_c
"
for a in 2.21 2.22 2.23; do
    cmp -s "$start/ap-2.4.1.bin" "$work/tftp-$a/firmware.bin" || fail "second run: 10.98.$a has no byte-identical image"
done
[ -e "$work/tftp-1.101/firmware.bin" ] && fail "second run: site A went on to the upload after its failure"
mute="000affa10013 $mac_a 0a620167 $tail_mask"
python3 "$setiplog" "$work/apsim-a.log" --replies 2 --moved 10.98.1.11 10.98.1.101 --moved 10.98.1.12 10.98.1.102 \
    "${exchange[@]}" "87654321 2010 0001 $mute" || fail "second run: site A received more than the silent device's request"

# --- one site by --limit: the report holds that site only
rm -f "$work"/tftp-*/firmware.bin "$start/corvane-ap-devices.json"
play limited -i sites.yml corvane.ap.sites -e corvane_ap_firmware_image=ap-2.4.1.bin --limit site-b
check limited $? "
assert status == 0, status
r, sites = report()
assert sorted(sites) == ['Site B'] and sites['Site B']['status'] == 'ok', r['sites']
assert sorted({d['site'] for d in r['devices']}) == ['Site B'], r['devices']
"

# --- the firmware module refuses what would reach the companion as an option or as
# every device, before anything is sent
rm -f "$work"/tftp-*/firmware.bin
lines=$(wc -l <"$work/apsim-b.log")
for args in '{"image": "'"$home"'/siteb/firmware.bin", "targets": ["--all"]}' \
            '{"image": "'"$home"'/siteb/firmware.bin", "all": true, "match": ""}'; do
    (cd "$start" && as_netops "$ctrl" timeout 60 env ANSIBLE_CONFIG="$home/ansible.cfg" ANSIBLE_LOAD_CALLBACK_PLUGINS=1 \
        ANSIBLE_STDOUT_CALLBACK=json ansible site-b -i sites.yml -m corvane.ap.firmware -a "$args") >"$work/adhoc.json" 2>&1
    status=$?
    python3 - "$work/adhoc.json" "$status" <<'PY' || fail "firmware module with $args: $(cat "$work/adhoc.json" | tail -n 5)"
import json, sys
status = int(sys.argv[2])
run = json.load(open(sys.argv[1]))
result = run['plays'][0]['tasks'][0]['hosts']['site-b']
assert status == 2 and result['failed'] and result['rc'] == 2, (status, result)
assert 'command' not in result, result
PY
done
[ "$(wc -l <"$work/apsim-b.log")" = "$lines" ] || fail "the refused firmware tasks sent: $(tail -n +$((lines + 1)) "$work/apsim-b.log")"
[ -z "$(received)" ] || fail "the refused firmware tasks: images reached $(received)"

if [ "$failures" -eq 0 ]; then echo "many sites: all checks passed"; exit 0; fi
echo "many sites: $failures failure(s)"
for f in "$work"/sshd-*.log; do echo "== $f"; tail -n 20 "$f"; done
exit 1
