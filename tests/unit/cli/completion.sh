#!/usr/bin/env bash
# The bash completion of corvane-apctl in a plain bash: what each position offers.
set -u
source "$1/packaging/corvane-apctl.bash-completion"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/fw-2.1.bin" "$work/fw-2.2.bin" "$work/hosts.csv"
cd "$work" || exit 1
failures=0
# expect WANT WORDS...: the completions for the last word, sorted, joined by blanks
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _corvane_apctl
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$want" ] || { echo "FAIL: corvane-apctl ${*:2}: '$got', expected '$want'"; failures=$((failures + 1)); }
}
expect "dhcp discover download-mode" corvane-apctl d
expect "--forget --format" corvane-apctl discover --f
expect "csv json text" corvane-apctl discover --format ""
expect "lo" corvane-apctl discover --adapter l
expect "fw-2.1.bin fw-2.2.bin" corvane-apctl upgrade fw
expect "--all" corvane-apctl -q upgrade fw-2.1.bin --al
expect "" corvane-apctl upgrade fw-2.1.bin --match ""
expect "hosts.csv" corvane-apctl set-ip --from h
expect "-" corvane-apctl dhcp --from -
expect "--force --from" corvane-apctl set-ip 00-0A-FF-3C-41-01 --f
expect "diag set-ip" corvane-apctl download-mode ""
expect "--listen" corvane-apctl download-mode diag --l
expect "--verbose --version" corvane-apctl --ver
[ "$failures" -eq 0 ] || exit 1
echo "completion: all passed"
