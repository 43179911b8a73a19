#!/usr/bin/env bash
# ansible-test sanity on the corvane.ap collection, in a copy laid out as
# ansible_collections/corvane/ap. The tests that install their own Python packages into
# a virtual environment (from PyPI, which the build machines cannot reach) are named and
# left out; ansible-doc and ansible-lint cover the documentation in collection_lint.sh.
# The rest still run in a virtual environment of their own (python3-venv).
#   sanity.sh COLLECTION_DIR
set -u
collection=$(cd "$1" && pwd)
if ! command -v ansible-test >/dev/null; then
    [ "${CI:-}" = true ] && { echo "FAIL: ansible-test is missing (scripts/install-deps.sh installs ansible)"; exit 1; }
    echo "SKIP: ansible-test is missing; run scripts/install-deps.sh"
    exit 77
fi
work=$(mktemp -d /tmp/corvane-collection-sanity.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ansible_collections/corvane"
cp -r "$collection" "$work/ansible_collections/corvane/ap"
cd "$work/ansible_collections/corvane/ap" || exit 1
export HOME="$work" ANSIBLE_HOME="$work/ansible" NO_COLOR=1 ANSIBLE_NOCOLOR=1
python=$(python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
needs_pypi=(ansible-doc import pep8 pylint runtime-metadata validate-modules yamllint)
skips=()
for t in "${needs_pypi[@]}"; do skips+=(--skip-test "$t"); done
echo "not run (their virtual environments need PyPI): ${needs_pypi[*]}"
echo "run: $(ansible-test sanity --list-tests "${skips[@]}" 2>/dev/null | tr '\n' ' ')"
ansible-test sanity --python "$python" "${skips[@]}" >"$work/sanity.out" 2>&1
status=$?
cat "$work/sanity.out"
if [ "$status" -ne 0 ]; then echo "FAIL: ansible-test sanity (status $status)"; exit 1; fi
echo "corvane.ap collection: ansible-test sanity passed"
