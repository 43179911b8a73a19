#!/usr/bin/env bash
# Runs the built program under Xvfb (with a small window manager) inside the demo LAN
# and saves screenshots of what a user sees into docs/screenshots/ (or $1).
#   sudo bash scripts/screenshots.sh [OUT_DIR] [BUILD_DIR]
# Set CORVANE_SCALE=2 for a high-DPI run (files get a -x2 suffix), CORVANE_DARK=1 for a
# run under a dark palette (the Adwaita-Dark style; a few shots, with a -dark suffix).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
build=${2:-$PWD/build/dev}
scale=${CORVANE_SCALE:-1}
dark=${CORVANE_DARK:-0}
suffix=""
[ "$scale" != 1 ] && suffix="-x$scale"
[ "$dark" = 1 ] && suffix="$suffix-dark"
if [ "$(id -u)" -ne 0 ]; then
    echo "screenshots: needs root for the demo LAN's network namespaces" >&2
    exit 77
fi
for tool in Xvfb xdotool import openbox; do
    command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/install-deps.sh)" >&2; exit 77; }
done
mkdir -p "$out"
work=$(mktemp -d /tmp/corvane-shots.XXXXXX)
source scripts/demo-lan.sh
demo_lan_up "$build" "$work"

display=""
for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "screenshots: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 $((1280 * scale))x$((900 * scale))x24 -nolisten tcp -dpi $((96 * scale)) >"$work/xvfb.log" 2>&1 &
xvfb=$!
NETLAN_PIDS+=("$xvfb")
trap 'netlan_cleanup; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY=$display
openbox >"$work/openbox.log" 2>&1 &
NETLAN_PIDS+=($!)
sleep 0.5

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
env_args=(DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR")
[ "$scale" != 1 ] && env_args+=(QT_SCALE_FACTOR="$scale")
if [ "$dark" = 1 ]; then
    [ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/styles/adwaita.so ] ||
        { echo "screenshots: adwaita-qt6 is missing (scripts/install-deps.sh)" >&2; exit 77; }
    env_args+=(QT_STYLE_OVERRIDE=Adwaita-Dark)
fi
netlan_spawn "$NETLAN_HOST" "$work/program.log" env "${env_args[@]}" "$build/bin/corvane-ap-utility"

window_id() { # title
    local i id
    for i in $(seq 1 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1) && [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
shot() { # name: the screen, cut to what is on it
    # Under the dark palette only the windows that show the list and its pictures.
    if [ "$dark" = 1 ]; then
        case $1 in main-window | popup-menu | set-ip-dialog | upgrade-batch) ;; *) sleep 0.5; return 0 ;; esac
    fi
    sleep 0.5
    import -window root png:- | convert - -trim +repage "$out/$1$suffix.png"
    echo "screenshots: $out/$1$suffix.png"
}
# Positions inside a window are design twips; the screen has 96 * scale dots per inch.
px() { echo $(( ($1 * 96 * scale + 720) / 1440 )); }
click() { # window x-twips y-twips [button]
    xdotool mousemove --window "$1" "$(px "$2")" "$(px "$3")" click "${4:-1}"
    sleep 0.3
}
keys() { xdotool key --delay 80 "$@"; sleep 0.3; }
wait_file() { # path seconds
    local i
    for i in $(seq 1 $(($2 * 10))); do [ -s "$1" ] && return 0; sleep 0.1; done
    return 1
}

main=$(window_id "Corvane Wireless AP Utility") || { echo "screenshots: the main window did not appear" >&2; cat "$work/program.log"; exit 1; }
# The search progress dialog shows for about three seconds, then the devices answer.
if window_id "Searching..." >/dev/null; then shot searching; fi
for _ in $(seq 1 60); do
    grep -c '"DiscoveryReply"' "$work/apsim.log" 2>/dev/null | grep -q '^5$' && break
    sleep 0.1
done
sleep 0.8
xdotool windowactivate --sync "$main" 2>/dev/null || true
# Sorted by address: a click on the "IP Address" caption (under the menu bar and the
# toolbar) shows the sort indicator; the status bar counts the devices.
click "$main" 2340 1095
shot main-window

# A click on the first device selects it; the right button opens its pop-up menu.
# Rows start under the menu bar, the toolbar (600 twips) and the list header.
row_y=$(( 600 + 330 + 330 + 135 ))
click "$main" 1500 "$row_y"
click "$main" 1500 "$row_y" 3
shot popup-menu
keys Escape

# Admin menu by its accelerator, then Set IP Address... on the selected device.
keys alt+a
shot admin-menu
keys Return
setips=$(window_id "Set IP") || { echo "screenshots: no Set IP dialog" >&2; exit 1; }
click "$setips" 570 660          # the "Set IP" option button: a static address
shot set-ip-dialog
click "$setips" 1028 3188        # OK
window_id "Corvane Wireless AP Utility" >/dev/null
shot set-ip-result
keys Return
click "$setips" 3548 3188        # EXIT

# Upgrade FW with a real upload to the simulated device's TFTP server.
head -c 300000 /dev/urandom >"$work/firmware.bin"
click "$main" 1500 "$row_y"
keys alt+a Up Return
download=$(window_id "Downloading...") || { echo "screenshots: no upgrade dialog" >&2; exit 1; }
click "$download" 1500 758
xdotool type --delay 5 "$work/firmware.bin"
shot upgrade-dialog
keys Return
wait_file "$work/tftp/10.99.0.1.bin" 10 || true
for _ in $(seq 1 50); do
    [ "$(stat -c %s "$work/tftp/10.99.0.1.bin" 2>/dev/null || echo 0)" = 300000 ] && break
    sleep 0.1
done
shot upgrade-finished
cmp -s "$work/firmware.bin" "$work/tftp/10.99.0.1.bin" && echo "screenshots: the uploaded image arrived byte-identical"
keys Return

# Three devices at once: Shift+Down twice from the first, then Upgrade FW. The image is
# large enough that the progress bars are caught on their way, once the first device
# holds a fifth of it.
head -c 12000000 /dev/urandom >"$work/batch.bin"
click "$main" 1500 "$row_y"
keys shift+Down shift+Down
keys alt+a Up Return
download=$(window_id "Downloading...") || { echo "screenshots: no upgrade dialog for three" >&2; exit 1; }
click "$download" 1500 758
xdotool type --delay 5 "$work/batch.bin"
keys Return
for _ in $(seq 1 100); do
    [ "$(stat -c %s "$work/tftp/10.99.0.1.bin" 2>/dev/null || echo 0)" -ge 2400000 ] && break
    sleep 0.05
done
shot upgrade-batch
for _ in $(seq 1 300); do
    xdotool search --onlyvisible --name "^Corvane Wireless AP Utility\$" 2>/dev/null | grep -qv "^$main\$" && break
    sleep 0.1
done
shot upgrade-batch-summary
for ip in 10.99.0.1 10.99.0.2 10.99.0.3; do
    cmp -s "$work/batch.bin" "$work/tftp/$ip.bin" && echo "screenshots: the batch image arrived byte-identical at $ip"
done
keys Return
click "$main" 1500 "$row_y"

# A double click opens the device's web page (here no browser; the ARP flush runs).
xdotool mousemove --window "$main" "$(px 1500)" "$(px "$row_y")" click --repeat 2 --delay 80 1
sleep 0.5
keys alt+h Return
window_id "Corvane Wireless AP Utility" >/dev/null
shot about-box
keys Return
keys alt+f e
shot exit-confirmation
keys Escape
