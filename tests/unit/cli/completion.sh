#!/usr/bin/env bash
# The bash completion of corvane-apctl in a plain bash: what each position offers; and
# that the bash-completion package finds it where the install puts it, and a plain bash
# that sources it, as the manual says, has it too.
set -u
completion="$(cd "$1" && pwd)/packaging/corvane-apctl.bash-completion"
source "$completion"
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
expect "colon dash" corvane-apctl discover --mac-format ""
expect "--dry-run" corvane-apctl upgrade fw-2.1.bin 10.99.0.1 --dr

registered="complete -F _corvane_apctl corvane-apctl"
got=$(env -i PATH=/usr/bin:/bin bash --norc --noprofile -c '. "$1"; complete -p corvane-apctl' sh "$completion" 2>&1)
[ "$got" = "$registered" ] || { echo "FAIL: sourced in a plain bash: $got"; failures=$((failures + 1)); }
if [ -f /usr/share/bash-completion/bash_completion ]; then
    # The install's place, share/bash-completion/completions/corvane-apctl, under a data
    # folder; the package loads a command's completion by its name from there.
    mkdir -p "$work/share/bash-completion/completions"
    cp "$completion" "$work/share/bash-completion/completions/corvane-apctl"
    got=$(env -i PATH=/usr/bin:/bin XDG_DATA_DIRS="$work/share" bash --norc --noprofile -c \
        '. /usr/share/bash-completion/bash_completion; __load_completion corvane-apctl; complete -p corvane-apctl' 2>&1)
    [ "$got" = "$registered" ] || { echo "FAIL: loaded by bash-completion: $got"; failures=$((failures + 1)); }
elif [ "${CI:-}" = true ]; then
    echo "FAIL: bash-completion is missing (scripts/install-deps.sh installs it)"
    failures=$((failures + 1))
else
    echo "not checked: the bash-completion package is not installed (scripts/install-deps.sh installs it)"
fi
[ "$failures" -eq 0 ] || exit 1
echo "completion: all passed"
