# The opening that every namespaced end-to-end script shares. Source it first; it brings
# netlan.sh and checks.sh along:
#   source "$CORVANE_SOURCE_DIR/tests/e2e/lib/prologue.sh"
#   e2e_prologue NAME [TOOL...] [-- FILE...]
#       netlan_init (exit 77 when not root), the script's temporary folder $work
#       (/tmp/corvane-NAME.XXXXXX), cleanup_all as the EXIT trap; then every TOOL must be
#       installed and every FILE built, or the run fails (exit 1)
#   e2e_new_lan
#       a fresh LAN after netlan_cleanup, for a script that builds one LAN per scenario

_e2e_lib=$(dirname "${BASH_SOURCE[0]}")
source "$_e2e_lib/netlan.sh"
source "$_e2e_lib/checks.sh"

e2e_new_lan() {
    netlan_init
    trap cleanup_all EXIT
}

e2e_prologue() {
    local name=$1 file
    shift
    netlan_init
    work=$(mktemp -d "/tmp/corvane-$name.XXXXXX") || abort "no temporary folder for $name"
    trap cleanup_all EXIT
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        command -v "$1" >/dev/null || abort "$1 is missing (scripts/install-deps.sh installs it)"
        shift
    done
    [ "${1:-}" = -- ] && shift
    for file in "$@"; do
        [ -x "$file" ] || abort "$file is not built"
    done
    return 0
}
