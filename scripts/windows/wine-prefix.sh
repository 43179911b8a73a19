#!/usr/bin/env bash
# Makes a fresh Wine prefix for the Windows tests: no Mono or Gecko add-ons asked for, and
# Wine's null graphics driver, without which Qt cannot make even the offscreen platform's
# hidden windows on a machine with no display. Run it inside a network namespace of its
# own, as everything under Wine here.
#   wine-prefix.sh <prefix folder>
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh <prefix folder>}
rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init > /dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f > /dev/null 2>&1
wineserver -w
touch "$prefix/.corvane-ready"
