#!/usr/bin/env bash
# Builds the Windows programs and tests (the windows preset, against the cached Qt that
# build-qt.sh makes once) and runs the unit and widget tests under Wine, inside a
# network namespace of their own: Winsock under Wine uses the network of the namespace
# it runs in, and the machine's own must never see a test's datagram.
#   run-tests.sh [ctest arguments...]
# Needs root (the namespace) and the packages of scripts/install-deps.sh.
set -euo pipefail
# Most steps here hide Wine's chatter: say at least which one failed.
trap 'echo "run-tests.sh: failed (status $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/../.."
root=$PWD
bash scripts/build.sh windows

ns="cvwin$$"
export WINEPREFIX=$root/build/windows/wineprefix
cleanup() {
    # The prefix's server and its system processes live until told to end.
    WINEPREFIX=$WINEPREFIX wineserver -k 2> /dev/null || true
    ip netns del "$ns" 2> /dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM
ip netns add "$ns"
ip -n "$ns" link set lo up
ip netns exec "$ns" bash scripts/windows/wine-prefix.sh "$WINEPREFIX"
# One server for the whole run, its output away from any pipe: the system processes it
# starts would otherwise hold a pipe open for as long as they live.
ip netns exec "$ns" env WINEDEBUG=-all wineserver -p > /dev/null 2>&1
ip netns exec "$ns" env WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine cmd /c exit > /dev/null 2>&1 < /dev/null
ip netns exec "$ns" ctest --preset windows "$@"
