#!/usr/bin/env bash
# scripts/demo.sh and its LAN (scripts/demo-lan.sh) when something is wrong. Each case
# must end with a message that says why, without building first, and leave neither its
# temporary folder nor a namespace behind:
#   no display        DISPLAY and WAYLAND_DISPLAY unset
#   a closed display  DISPLAY names a server that does not exist
#   a port held       another program holds UDP 69 on one device address: named, with
#                     in.tftpd's own words
#   a server that cannot start   its folder is not a folder: in.tftpd's own words
# The LAN cases build the demo's namespaces and servers, not the program.
set -u
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/netlan.sh"
source "$CORVANE_SOURCE_DIR/tests/e2e/lib/checks.sh"
netlan_init
scripts="$CORVANE_SOURCE_DIR/scripts"
work=$(mktemp -d /tmp/corvane-demo-test.XXXXXX)
trap 'netlan_cleanup; rm -rf "$work"' EXIT

# demo NAME ENV...: demo.sh with the environment changes ENV, its own TMPDIR, bounded;
# its output in $work/NAME.out, its status in $status
demo() {
    local name=$1
    shift
    mkdir "$work/tmp-$name"
    # A network namespace of its own: no X server's abstract socket is in reach, and
    # nothing the script might start could reach the machine's network.
    timeout 60 unshare -n env "$@" TMPDIR="$work/tmp-$name" bash "$scripts/demo.sh" >"$work/$name.out" 2>&1
    status=$?
    [ -z "$(ls -A "$work/tmp-$name")" ] || fail "$name: left $(ls -A "$work/tmp-$name") behind"
    if grep -q -e '^install-deps:' -e 'ninja' -e '^-- ' "$work/$name.out"; then fail "$name: went on to build"; fi
}

demo nodisplay -u DISPLAY -u WAYLAND_DISPLAY
[ "$status" -eq 1 ] || fail "no display: status $status"
says "no display" "$work/nodisplay.out" "demo: no display found (DISPLAY/WAYLAND_DISPLAY)"

demo closed -u WAYLAND_DISPLAY DISPLAY=:4321
[ "$status" -eq 1 ] || fail "a closed display: status $status"
says "a closed display" "$work/closed.out" 'demo: cannot open the display :4321 as root: xdpyinfo:  unable to open display ":4321".'

demo nowayland -u DISPLAY WAYLAND_DISPLAY=wayland-corvane-none XDG_RUNTIME_DIR="$work"
[ "$status" -eq 1 ] || fail "a Wayland display without a socket: status $status"
says "a Wayland display without a socket" "$work/nowayland.out" \
    "demo: the Wayland display wayland-corvane-none has no socket at $work/wayland-corvane-none"

# lan NAME SETUP [AFTER]: demo_lan_make, the bash code SETUP ($DEMO_NS and $DEMO_WORK are
# set), demo_lan_servers, then the bash code AFTER, in a shell of its own with demo.sh's options, whose exit tears
# the LAN down; its output
# in $work/NAME.out, its status in $status.
lan() {
    local name=$1 setup=$2 after=${3:-} prefix
    timeout 90 bash -c 'set -euo pipefail; source "$1/demo-lan.sh"; demo_lan_make "$2"; echo "prefix: $NETLAN_PREFIX"; eval "$3"; demo_lan_servers "$4"
        eval "$5"' sh "$scripts" "$work/lan-$name" "$setup" "$CORVANE_BUILD_DIR" "$after" >"$work/$name.out" 2>&1
    status=$?
    [ -e "$work/lan-$name" ] && fail "$name: left its folder behind"
    prefix=$(sed -n 's/^prefix: //p' "$work/$name.out")
    [ -n "$prefix" ] || fail "$name: made no LAN"
    ip netns list | grep -q "^$prefix-" && fail "$name: left namespaces behind: $(ip netns list | grep "^$prefix-")"
}

lan held '
    netlan_spawn "$DEMO_NS" "$DEMO_WORK/holder.out" python3 -c "
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((\"10.99.0.3\", 69))
time.sleep(120)"
    netlan_wait_port "$DEMO_NS" 69 5'
[ "$status" -eq 1 ] || fail "a port held: status $status"
says "a port held" "$work/held.out" 'demo: in.tftpd for 10.99.0.3 did not start (UDP port 69 on 10.99.0.3 is held by python3 (pid '
says "a port held" "$work/held.out" "cannot bind to local IPv4 socket: Address already in use"
grep -q 'in.tftpd for 10.99.0.[12]' "$work/held.out" && fail "a port held: blamed another address: $(cat "$work/held.out")"

lan nofolder 'rm -rf "$DEMO_WORK/tftp"; touch "$DEMO_WORK/tftp"'
[ "$status" -eq 1 ] || fail "a server that cannot start: status $status"
says "a server that cannot start" "$work/nofolder.out" "demo: in.tftpd for 10.99.0.1 did not start:"
says "a server that cannot start" "$work/nofolder.out" "]: $work/lan-nofolder/tftp: Not a directory"

# And the LAN as the demo has it: every server up; three devices upgraded at once each
# get the image in a file of their own, as each real device has its own flash (with one
# file for all, in.tftpd's lock held the others back until the first had finished); and a
# device that says "Set IP OK" answers the next search from its new address, as a real
# one does (AP-Lab refuses).
lan fine '' '
    apctl() { ip netns exec "$NETLAN_HOST" "$CORVANE_BUILD_DIR/bin/corvane-apctl" "$@"; }
    head -c 200000 /dev/urandom >"$DEMO_WORK/image.bin"
    apctl upgrade "$DEMO_WORK/image.bin" 00-0A-FF-3C-41-01 00-0A-FF-3C-41-02 00-0A-FF-3C-41-03 --wait 2 >/dev/null || true
    for n in 1 2 3; do
        if cmp -s "$DEMO_WORK/image.bin" "$DEMO_WORK/tftp/10.99.0.$n.bin"; then echo "stored 10.99.0.$n: whole"; else echo "stored 10.99.0.$n: not whole"; fi
    done
    echo "files: $(ls "$DEMO_WORK/tftp" | tr "\n" " ")"
    for n in 1 2 3 4 5; do
        echo "set-ip 10.99.0.$n: $(apctl set-ip 10.99.0.$n --ip 10.99.1.$n --mask 255.255.0.0 --gateway 0.0.0.0 --wait 2)"
    done
    apctl discover --wait 1 | cut -f1,2 | sort | sed "s/^/found: /"'
[ "$status" -eq 0 ] || fail "the demo LAN: status $status: $(cat "$work/fine.out")"
same "the demo LAN's uploads" <(grep -e '^stored' -e '^files' "$work/fine.out") "$(printf '%s\n' \
    'stored 10.99.0.1: whole' 'stored 10.99.0.2: whole' 'stored 10.99.0.3: whole' \
    'files: 10.99.0.1.bin 10.99.0.2.bin 10.99.0.3.bin ')"
same "the demo LAN after Set IP" <(grep -e '^set-ip' -e '^found' "$work/fine.out") "$(printf '%s\n' \
    'set-ip 10.99.0.1: Set IP OK' 'set-ip 10.99.0.2: Set IP OK' 'set-ip 10.99.0.3: Set IP OK' \
    'set-ip 10.99.0.4: Set IP Failure ' 'set-ip 10.99.0.5: Set IP OK' \
    $'found: AP-Cafeteria\t10.99.1.3' $'found: AP-Dock\t10.99.1.5' $'found: AP-Floor2\t10.99.1.2' \
    $'found: AP-Lab\t10.99.0.4' $'found: AP-Lobby\t10.99.1.1')"

if [ "$failures" -eq 0 ]; then echo "demo failures: all checks passed"; exit 0; fi
for f in "$work"/*.out; do echo "== $f"; cat "$f"; done
exit 1
