#!/usr/bin/env bash
# The corvane.ap collection as Ansible reads it: ansible-doc renders every module's
# documentation, which names exactly the options the module takes (name, type, default,
# choices, required); ansible-lint passes on the collection and its playbook.
#   collection_lint.sh COLLECTION_DIR
set -u
collection=$(cd "$1" && pwd)
missing=()
for tool in ansible-doc ansible-lint python3; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    [ "${CI:-}" = true ] && { echo "FAIL: ${missing[*]} missing (scripts/install-deps.sh installs them)"; exit 1; }
    echo "SKIP: ${missing[*]} missing; run scripts/install-deps.sh"
    exit 77
fi
work=$(mktemp -d /tmp/corvane-collection-lint.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Ansible finds a collection as ansible_collections/NAMESPACE/NAME under a search path.
mkdir -p "$work/collections/ansible_collections/corvane" "$work/home"
ln -s "$collection" "$work/collections/ansible_collections/corvane/ap"
export ANSIBLE_COLLECTIONS_PATH="$work/collections" ANSIBLE_HOME="$work/home" HOME="$work/home" \
    XDG_CACHE_HOME="$work/home/cache" ANSIBLE_NOCOLOR=1 NO_COLOR=1 PYTHONDONTWRITEBYTECODE=1

# The modules import Ansible's own Python package: the interpreter that Ansible runs on.
ansible_python=$(sed -n '1s/^#! *//p' "$(command -v ansible-doc)" | cut -d' ' -f1)
modules=(discover address firmware)
ansible-doc -l corvane.ap >"$work/list" 2>"$work/list.err" || fail "ansible-doc -l: $(cat "$work/list.err")"
[ "$(cut -d' ' -f1 "$work/list" | sort)" = "$(printf 'corvane.ap.%s\n' "${modules[@]}" | sort)" ] ||
    fail "ansible-doc -l corvane.ap lists: $(cat "$work/list")"
for m in "${modules[@]}"; do
    if ! ansible-doc --json "corvane.ap.$m" >"$work/$m.json" 2>"$work/$m.err" || [ -s "$work/$m.err" ]; then
        fail "ansible-doc corvane.ap.$m: $(cat "$work/$m.err")"
        continue
    fi
    ansible-doc "corvane.ap.$m" >/dev/null 2>&1 || fail "ansible-doc corvane.ap.$m does not render"
    # The documented options against the module's own ARGUMENT_SPEC.
    "$ansible_python" - "$work/$m.json" "$collection/plugins/modules/$m.py" "corvane.ap.$m" "$work/collections" <<'PY' || fail "corvane.ap.$m: documentation and arguments differ"
import importlib.util, json, sys
doc = json.load(open(sys.argv[1]))[sys.argv[3]]
sys.path.insert(0, sys.argv[4])
for part in ('doc', 'examples', 'return'):
    assert doc.get(part), 'no %s' % part
found = importlib.util.spec_from_file_location('module', sys.argv[2])
module = importlib.util.module_from_spec(found)
found.loader.exec_module(module)
documented = doc['doc']['options']
arguments = module.ARGUMENT_SPEC
problems = []
if sorted(documented) != sorted(arguments):
    problems.append('documented %s, taken %s' % (sorted(documented), sorted(arguments)))
for name in sorted(set(documented) & set(arguments)):
    d, a = documented[name], arguments[name]
    for key, default in (('type', 'str'), ('default', None), ('choices', None), ('required', False), ('elements', None)):
        if d.get(key, default) != a.get(key, default):
            problems.append('%s: %s documented %r, taken %r' % (name, key, d.get(key, default), a.get(key, default)))
for p in problems:
    print('   ', p)
sys.exit(1 if problems else 0)
PY
done

# What the README tells a controller without the package: build the collection from the
# checkout and install the archive; the installed copy has every file of the checkout
# (galaxy.yml becomes MANIFEST.json).
if ansible-galaxy collection build --output-path "$work/dist" "$collection" >"$work/build.out" 2>&1 &&
    ansible-galaxy collection install -p "$work/installed" "$work"/dist/corvane-ap-*.tar.gz >"$work/install.out" 2>&1; then
    installed="$work/installed/ansible_collections/corvane/ap"
    [ -f "$installed/MANIFEST.json" ] || fail "ansible-galaxy collection install wrote no MANIFEST.json"
    for f in $(cd "$collection" && find . -type f ! -name galaxy.yml | sort); do
        cmp -s "$collection/$f" "$installed/$f" || fail "ansible-galaxy collection install: $f missing or changed"
    done
else
    fail "ansible-galaxy collection build and install: $(cat "$work/build.out" "$work/install.out" 2>/dev/null)"
fi

(cd "$collection" && ansible-lint --offline --nocolor >"$work/lint.out" 2>&1) ||
    { fail "ansible-lint"; sed 's/^/    /' "$work/lint.out"; }

if [ "$failures" -eq 0 ]; then echo "corvane.ap collection: all checks passed"; exit 0; fi
echo "corvane.ap collection: $failures failure(s)"
exit 1
