#!/usr/bin/env bash
# Makes a fresh Wine prefix for the Windows tests: no Mono or Gecko add-ons asked for, and
# Wine's null graphics driver, without which Qt cannot make even the offscreen platform's
# hidden windows on a machine with no display. Run it inside a network namespace of its
# own, as everything under Wine here.
#   wine-prefix.sh <prefix folder>
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh <prefix folder>}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A prefix's first boot has failed now and then on a loaded machine: once more from
# scratch, and Wine's own words when that fails too.
make_prefix() {
    wineserver -k 2> /dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    wineboot --init > "$log" 2>&1 &&
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >> "$log" 2>&1 &&
        wineserver -w
}
if ! make_prefix; then
    echo "wine-prefix.sh: the prefix's first boot failed; once more" >&2
    if ! make_prefix; then
        echo "wine-prefix.sh: the prefix's first boot failed again:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
fi
touch "$prefix/.corvane-ready"
