#!/usr/bin/env bash
# What an upgrade costs before its first write request: corvane-apctl upgrade of an
# image to a device across a veth pair, timed from its start to the arrival of its
# first datagram (first_request listens in the device namespace and answers it with a
# TFTP error, so that the upgrade ends there). With BASELINE (another build's
# corvane-apctl) both run in interleaved rounds and the ratio is round by round; with
# PEER=atftp, atftp's put of the same image is timed the same way beside them.
#
#   sudo bash bench/tftp_upload/first_request.sh [BUILD_DIR] [ROUNDS]
# Environment: SIZE (4194304), BASELINE, PEER.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/dev}
runs=${2:-40}
size=${SIZE:-4194304}
baseline=${BASELINE:-}
peer=${PEER:-}
apctl="$build/bin/corvane-apctl"
tool="$build/bench/tftp_upload/first_request"
source "$source_dir/tests/e2e/lib/netlan.sh"
netlan_init

for program in "$tool" "$apctl" ${baseline:+"$baseline"}; do
    [ -x "$program" ] || { echo "first_request.sh: build first_request and corvane-apctl first ($program)" >&2; exit 1; }
done
[ "$runs" -ge 1 ] 2>/dev/null && [ "$runs" -le 1000 ] || { echo "first_request.sh: ROUNDS is 1 to 1000" >&2; exit 1; }
[ "$size" -ge 1 ] 2>/dev/null && [ "$size" -le 16776703 ] || { echo "first_request.sh: SIZE is 1 to 16776703" >&2; exit 1; }
[ -z "$peer" ] || [ "$peer" = atftp ] || { echo "first_request.sh: PEER is atftp or nothing" >&2; exit 1; }
[ -z "$peer" ] || command -v atftp >/dev/null || { echo "first_request.sh: atftp is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/corvane-firstreq.XXXXXX)
trap 'netlan_cleanup; rm -rf "$work"' EXIT
head -c "$size" /dev/urandom >"$work/image.bin"

netlan_host
netlan_device dev
netlan_link to0 10.238.0.1/24 dev 10.238.0.2/24
clients=(apctl "$apctl")
[ -n "$baseline" ] && clients+=(base "$baseline")
args=(upgrade "$work/image.bin" 10.238.0.2)
if [ -n "$peer" ]; then
    # atftp takes its own words: a wrapper keeps the command line one for all.
    printf '#!/bin/sh\nexec atftp --put -l "$2" -r image.bin "$3"\n' >"$work/atftp"
    chmod +x "$work/atftp"
    clients+=(atftp "$work/atftp")
fi
echo "== corvane-apctl upgrade, $size-byte image, veth"
netlan_in "$NETLAN_HOST" "$tool" "/run/netns/$NETLAN_PREFIX-dev" 10.238.0.2 "$runs" "${clients[@]}" -- "${args[@]}"
