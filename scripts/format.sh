#!/usr/bin/env bash
# Formats the tracked C++ files with the repository's .clang-format (Debian's clang-format).
#   bash scripts/format.sh            format every tracked .cpp/.h file in place
#   bash scripts/format.sh FILE...    format only these files
#   bash scripts/format.sh --check    change nothing; fail and list the files that would change
# CI runs the check; run the script before committing and the check passes.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: clang-format not found (bash scripts/install-deps.sh)" >&2; exit 2; }
check=0
if [ "${1:-}" = --check ]; then
    check=1
    shift
fi
if [ $# -gt 0 ]; then
    files=()
    for f in "$@"; do
        case "$f" in *.cpp | *.h) files+=("$f") ;; esac # other files are not C++
    done
else
    mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
fi
[ ${#files[@]} -gt 0 ] || exit 0
if [ "$check" -eq 0 ]; then
    clang-format -i -- "${files[@]}"
    exit 0
fi
drift=()
for f in "${files[@]}"; do
    clang-format --dry-run -Werror -- "$f" >/dev/null 2>&1 || drift+=("$f")
done
if [ ${#drift[@]} -gt 0 ]; then
    { clang-format --dry-run -Werror -- "${drift[@]}" 2>&1 || true; } | head -n 40 >&2 || true
    printf 'format: %d file(s) differ from .clang-format:\n' "${#drift[@]}" >&2
    printf '  %s\n' "${drift[@]}" >&2
    echo "format: run  bash scripts/format.sh  and commit the result" >&2
    exit 1
fi
echo "format: ${#files[@]} files match .clang-format ($(clang-format --version | sed 's/.*version //'))"
