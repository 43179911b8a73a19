#!/usr/bin/env bash
# Runs test_modules.py on the collection with the interpreter that Ansible runs on.
#   modules.sh COLLECTION_DIR
set -u
if ! command -v ansible-doc >/dev/null; then
    [ "${CI:-}" = true ] && { echo "FAIL: ansible is missing (scripts/install-deps.sh installs it)"; exit 1; }
    echo "SKIP: ansible is missing; run scripts/install-deps.sh"
    exit 77
fi
work=$(mktemp -d /tmp/corvane-collection-modules.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ansible_collections/corvane"
ln -s "$(cd "$1" && pwd)" "$work/ansible_collections/corvane/ap"
ansible_python=$(sed -n '1s/^#! *//p' "$(command -v ansible-doc)" | cut -d' ' -f1)
PYTHONDONTWRITEBYTECODE=1 "$ansible_python" "$(dirname "$0")/test_modules.py" "$work"
