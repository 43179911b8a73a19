#!/usr/bin/env bash
# Builds the Debian packages from the release preset (the utility, and the simulator and
# the Ansible collection in packages of their own that the utility does not depend on),
# lints them (lintian, desktop-file-validate, appstreamcli), installs them with apt-get,
# checks that Ansible finds the collection where it looks by default, starts the installed
# program from its menu entry as an unprivileged user inside a namespaced LAN with simulated
# devices (the installed corvane-apsim), and checks that the program lists exactly the
# devices that should answer. The packages, and whatever their installation brought in, are
# removed again at the end.
#   sudo bash scripts/package-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
package=corvane-ap-utility
simulator=corvane-ap-simulator
collection=corvane-ap-ansible
build=$source/build/release

say() { echo "package-check: $*"; }
fail() {
    echo "package-check: FAIL: $*" >&2
    exit 1
}

if [ "$(id -u)" -ne 0 ]; then
    echo "package-check: SKIP: needs root (apt-get install, network namespaces)" >&2
    exit 77
fi
for tool in cmake cpack dpkg-deb dpkg-shlibdeps readelf lintian desktop-file-validate appstreamcli apt-get python3 setpriv ansible-doc; do
    command -v "$tool" >/dev/null || fail "$tool is missing; run scripts/install-deps.sh"
done
for p in "$package" "$simulator" "$collection"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        fail "$p is already installed here; remove it first (this check installs and removes its own build)"
    fi
done

say "build (release preset)"
bash scripts/build.sh release
cmake --build --preset release --target corvane_list_probe >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
# one_deb NAME: the path of the single package NAME that cpack made
one_deb() {
    local debs=("$build/$1"_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single $1 .deb in $build"
    echo "${debs[0]}"
}
deb=$(one_deb "$package")
sim_deb=$(one_deb "$simulator")
col_deb=$(one_deb "$collection")
made=$(cd "$build" && ls -- *.deb | LC_ALL=C sort | tr '\n' ' ')
[ "$made" = "$(basename "$col_deb") $(basename "$sim_deb") $(basename "$deb") " ] ||
    fail "cpack made other packages than the three: $made"
for d in "$deb" "$sim_deb" "$col_deb"; do
    say "built $(basename "$d")"
    dpkg-deb --field "$d" Package Version Depends Recommends
done

work=$(mktemp -d /tmp/corvane-package.XXXXXX)
chmod 755 "$work"
installed_by_us=()
cleanup() {
    # Every step runs, whatever fails before it: the package must not stay installed.
    set +e
    if [ -n "${NETLAN_PREFIX:-}" ]; then netlan_cleanup; fi
    if [ ${#installed_by_us[@]} -gt 0 ]; then
        say "remove ${installed_by_us[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=120 \
            "${installed_by_us[@]}" >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; echo "package-check: could not remove ${installed_by_us[*]}" >&2; }
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "contents"
dpkg-deb -x "$deb" "$work/tree"
dpkg-deb -x "$sim_deb" "$work/simtree"
dpkg-deb -x "$col_deb" "$work/coltree"
# has TREE PATH...: every PATH is a file in the unpacked package TREE
has() {
    local tree=$1 path
    shift
    for path in "$@"; do
        [ -f "$work/$tree/$path" ] || fail "the $tree package has no /$path"
    done
}
has tree usr/bin/corvane-ap-utility usr/bin/corvane-apctl \
    usr/share/applications/corvane-ap-utility.desktop \
    usr/share/icons/hicolor/scalable/apps/corvane-ap-utility.svg \
    usr/share/metainfo/example.corvane.ap_utility.metainfo.xml \
    usr/share/man/man1/corvane-ap-utility.1.gz usr/share/man/man1/corvane-apctl.1.gz \
    usr/share/bash-completion/completions/corvane-apctl \
    usr/share/doc/$package/copyright usr/share/doc/$package/changelog.gz
has simtree usr/bin/corvane-apsim usr/share/man/man1/corvane-apsim.1.gz \
    usr/share/doc/$simulator/copyright usr/share/doc/$simulator/changelog.gz \
    usr/share/doc/$simulator/README.md usr/share/doc/$simulator/examples/office.json
ap=usr/share/ansible/collections/ansible_collections/corvane/ap
has coltree $ap/galaxy.yml $ap/meta/runtime.yml $ap/README.md $ap/playbooks/sites.yml \
    $ap/plugins/module_utils/apctl.py $ap/plugins/modules/discover.py $ap/plugins/modules/address.py \
    $ap/plugins/modules/firmware.py usr/share/doc/$collection/copyright usr/share/doc/$collection/changelog.gz
# The collection runs on the controller: no programs, no Qt, any architecture.
[ "$(dpkg-deb --field "$col_deb" Architecture)" = all ] || fail "$collection is not Architecture: all"
dpkg-deb --field "$col_deb" Depends | grep -qw 'ansible-core' || fail "$collection's Depends lacks ansible-core"
dpkg-deb --field "$col_deb" Depends | grep -q 'qt6' && fail "$collection depends on Qt"
[ -z "$(cd "$work/coltree" && find . -path ./usr/share/doc -prune -o -type f -not -path "./$ap/*" \
    -not -path ./usr/share/lintian/overrides/$collection -print)" ] ||
    fail "$collection carries files outside the collection and its doc folder"
# The simulator answers broadcasts: nothing of it belongs to the utility's package.
if (cd "$work/tree" && find . | grep -i 'apsim'); then
    fail "the $package package carries simulator files"
fi
for program in "$work"/tree/usr/bin/* "$work"/simtree/usr/bin/*; do
    file -b "$program" | grep -q ', stripped' || fail "$(basename "$program") is not stripped"
    # The system's libraries only: a search path would be failed lookups at every start.
    readelf -d "$program" | grep -qE '\((RPATH|RUNPATH)\)' && fail "$(basename "$program") carries a library search path"
done
dpkg-deb --field "$deb" Depends | grep -q 'libqt6widgets6' || fail "Depends names no Qt 6 runtime package"
dpkg-deb --field "$deb" Depends | grep -qw 'iproute2' || fail "Depends lacks iproute2 (ip neigh flush)"
for field in Depends Recommends Suggests; do
    dpkg-deb --field "$deb" "$field" | grep -qw "$simulator" && fail "$package's $field names $simulator"
done
dpkg-deb --field "$sim_deb" Depends | grep -q 'libqt6core6' || fail "$simulator's Depends names no Qt 6 core library"
dpkg-deb --field "$sim_deb" Depends | grep -q 'libqt6widgets6' && fail "$simulator depends on Qt Widgets, which it does not use"
# The window program's page points to the companion; the metadata's screenshots are ours.
zcat "$work/tree/usr/share/man/man1/corvane-ap-utility.1.gz" | sed -n '/^\.SH SEE ALSO/,$p' | grep -q 'corvane\\-apctl' ||
    fail "corvane-ap-utility(1) does not name corvane-apctl under SEE ALSO"
shots=$(sed -n 's|.*<image[^>]*>[^<]*/\([^/<]*\)</image>.*|\1|p' packaging/example.corvane.ap_utility.metainfo.xml)
[ -n "$shots" ] || fail "the AppStream file names no screenshot"
for shot in $shots; do
    [ -f "docs/screenshots/$shot" ] || fail "the AppStream file names $shot, which docs/screenshots does not hold"
done

say "lintian"
# Errors fail; warnings and notes are shown.
lintian_status=0
lintian --fail-on error --display-info "$deb" "$sim_deb" "$col_deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.txt" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (exit status $lintian_status)"

say "desktop-file-validate"
desktop-file-validate "$work/tree/usr/share/applications/corvane-ap-utility.desktop" || fail "desktop-file-validate"
say "appstreamcli validate"
# --no-net: the validator would otherwise try the URLs it finds.
appstreamcli validate --no-net "$work/tree/usr/share/metainfo/example.corvane.ap_utility.metainfo.xml" ||
    fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$work/tree" >/dev/null || fail "appstreamcli validate-tree (metadata and desktop entry disagree)"

say "apt-get install ./$(basename "$deb") ./$(basename "$sim_deb") ./$(basename "$col_deb")"
installed_packages() {
    dpkg-query -W -f='${Package}\t${Status}\n' | awk -F'\t' '$2 == "install ok installed" {print $1}' | LC_ALL=C sort -u
}
installed_packages >"$work/before"
cp "$deb" "$sim_deb" "$col_deb" "$work/"
# Paths, so that apt resolves the dependencies from the archive; no recommends, so that
# only what the packages need is added and then taken away again.
if ! (cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=120 "./$(basename "$deb")" "./$(basename "$sim_deb")" "./$(basename "$col_deb")" >"$work/install.log" 2>&1); then
    cat "$work/install.log" >&2
    fail "apt-get install"
fi
installed_packages >"$work/after"
mapfile -t installed_by_us < <(LC_ALL=C comm -13 "$work/before" "$work/after")
for p in "$package" "$simulator" "$collection"; do
    printf '%s\n' "${installed_by_us[@]}" | grep -qx "$p" || fail "$p is not installed after apt-get install"
done
say "installed: ${installed_by_us[*]}"
[ "$(command -v corvane-ap-utility)" = /usr/bin/corvane-ap-utility ] || fail "corvane-ap-utility is not /usr/bin/corvane-ap-utility on PATH"
[ "$(command -v corvane-apsim)" = /usr/bin/corvane-apsim ] || fail "corvane-apsim is not /usr/bin/corvane-apsim on PATH"
desktop-file-validate /usr/share/applications/corvane-ap-utility.desktop || fail "installed desktop entry"
for page in corvane-ap-utility corvane-apctl corvane-apsim; do
    man -w "$page" >/dev/null || fail "man cannot find the installed page $page(1)"
done
# Ansible finds the installed collection without being told where: its default search path.
mkdir -m 700 "$work/ansible-home"
env -u ANSIBLE_COLLECTIONS_PATH -u ANSIBLE_CONFIG HOME="$work/ansible-home" ANSIBLE_HOME="$work/ansible-home" \
    ansible-doc -l corvane.ap >"$work/ansible-doc.txt" 2>&1 || { cat "$work/ansible-doc.txt" >&2; fail "ansible-doc -l corvane.ap"; }
[ "$(cut -d' ' -f1 "$work/ansible-doc.txt" | LC_ALL=C sort | tr '\n' ' ')" = \
    "corvane.ap.address corvane.ap.discover corvane.ap.firmware " ] ||
    fail "ansible-doc lists other modules of the installed collection: $(cat "$work/ansible-doc.txt")"
say "Ansible finds the installed collection corvane.ap"

# Start the program the way a menu does: the desktop entry's Exec line (no field codes).
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/corvane-ap-utility.desktop)
read -r -a menu_command <<<"${exec_line//%[a-zA-Z]/}"
[ ${#menu_command[@]} -ge 1 ] && command -v "${menu_command[0]}" >/dev/null || fail "desktop entry Exec '$exec_line' does not name an installed program"

source tests/e2e/lib/netlan.sh
netlan_init
say "run the installed program in a namespaced LAN ($NETLAN_PREFIX-*)"
trap cleanup EXIT
trap 'exit 130' INT TERM
netlan_host
netlan_device devices
netlan_link eth0 10.77.0.1/24 devices 10.77.0.2/24
netlan_range devices 10.99.0.0/16 eth0
devices=$source/packaging/check/devices.json
netlan_spawn "$NETLAN_PREFIX-devices" "$work/apsim.out" /usr/bin/corvane-apsim --devices "$devices" \
    --log "$work/apsim.log" --exit-after 120
netlan_wait_port "$NETLAN_PREFIX-devices" 4000 5 || { cat "$work/apsim.out" >&2; fail "the installed corvane-apsim did not start"; }

# An ordinary user: the program's ports need no privilege.
user=nobody
group=$(id -gn "$user")
install -d -m 700 -o "$user" -g "$group" "$work/runtime" "$work/home"
install -m 644 "$build/packaging/check/libcorvane_list_probe.so" "$work/listprobe.so"
listing=$work/runtime/list.tsv
netlan_spawn "$NETLAN_HOST" "$work/program.log" \
    setpriv --reuid="$user" --regid="$group" --clear-groups \
    env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    QT_FORCE_STDERR_LOGGING=1 LD_PRELOAD="$work/listprobe.so" CORVANE_LIST_PROBE="$listing" "${menu_command[@]}"
program_pid=${NETLAN_PIDS[-1]}
cli_version=$(netlan_in "$NETLAN_HOST" setpriv --reuid="$user" --regid="$group" --clear-groups \
    env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$work/home" timeout 10 corvane-apctl --version) ||
    fail "the installed corvane-apctl --version failed"
grep -q '1\.0\.2' <<<"$cli_version" || fail "corvane-apctl --version says '$cli_version'"
say "installed corvane-apctl: $cli_version"

expected=$(python3 - "$devices" <<'EOF'
import ipaddress, json, sys
devices_file = json.load(open(sys.argv[1]))
rows = []
def row(name, ip, d):
    mac = d.get("mac")
    if mac is None:
        mac = "02-00-" + "-".join("%02X" % b for b in ipaddress.IPv4Address(ip).packed)
    rows.append("\t".join([name, ip, d.get("essid", ""), str(d.get("channel", 1)),
                           "Enabled" if d.get("wep", 0) == 1 else "Disabled", mac.upper().replace(":", "-")]))
def answers(d):
    return d.get("mode", "normal") == "normal" and d.get("answer", True)
for d in devices_file.get("devices", []):
    if answers(d):
        row(d.get("name", ""), d["ip"], d)
gens = devices_file.get("generate", [])
for g in gens if isinstance(gens, list) else [gens]:
    if answers(g):
        first = ipaddress.IPv4Address(g["firstIp"])
        for i in range(g["count"]):
            row("%s%04d" % (g.get("namePrefix", "SIM-"), i + 1), str(first + i), g)
print("\n".join(sorted(rows)))
EOF
)
want=$(grep -c . <<<"$expected")
# Start-up waits 0.5 s, the search dialog about 3 s, the slowest device 0.3 s more.
got=0
for _ in $(seq 1 150); do
    kill -0 "$program_pid" 2>/dev/null || { cat "$work/program.log" >&2; fail "the program ended by itself"; }
    if [ -f "$listing" ]; then
        got=$(($(wc -l <"$listing") - 1))
        [ "$got" -ge "$want" ] && break
    fi
    sleep 0.2
done
[ -f "$listing" ] || { cat "$work/program.log" >&2; fail "no device list seen in the running program"; }
sleep 1 # a late or duplicate entry would show now
header=$(head -n 1 "$listing")
[ "$header" = $'Wireless Device\tIP Address\tESS-ID\tChannel No\tWEP\tMac Address' ] ||
    fail "list columns are '$header'"
if ! diff <(echo "$expected") <(tail -n +2 "$listing" | sort) >"$work/list.diff"; then
    cat "$work/list.diff" >&2
    fail "the program lists other devices than the simulator plays (< expected, > listed)"
fi
[ "$(stat -c %U "$listing")" = "$user" ] || fail "the program did not run as $user"
sed 's/^/    /' "$listing"
say "the installed program (as $user) lists all $want answering devices"

# What crossed the wire, from the installed apsim's log.
python3 - "$work/apsim.log" "$want" <<'EOF' || fail "corvane-apsim's log does not show the search"
import json, sys
records = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
requests = [r for r in records if r.get("dir") == "rx" and r.get("kind") == "DiscoveryRequest"]
replies = [r for r in records if r.get("dir") == "tx" and r.get("kind") == "DiscoveryReply"]
ok = True
if len(requests) != 1 or requests[0]["remote"] != "10.77.0.1:4001" or requests[0].get("iface") != "lan0":
    print("expected one discovery request from 10.77.0.1:4001 on lan0, got", requests, file=sys.stderr)
    ok = False
if len(replies) != int(sys.argv[2]):
    print("expected %s discovery replies, corvane-apsim sent %d" % (sys.argv[2], len(replies)), file=sys.stderr)
    ok = False
print("package-check: corvane-apsim saw %d discovery request(s) from %s and sent %d replies (%d by broadcast)" % (
    len(requests), requests[0]["remote"] if requests else "-", len(replies),
    sum(1 for r in replies if r.get("cast") == "broadcast")))
sys.exit(0 if ok else 1)
EOF

say "passed"
