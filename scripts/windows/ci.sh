#!/usr/bin/env bash
# The Windows stage of CI, after the Linux one (it needs the dev build's simulator): the
# cross build against the cached Qt (built first when the cache is cold), the unit and
# widget tests under Wine, the installer's smoke test and the two-adapter LAN under Wine.
# Every Wine run is inside a network namespace of its own. A test that hangs under Wine
# (a Wine process that does not end) is run once more; a test that fails is a failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
start=$SECONDS
stage() { echo "== windows: $* ($((SECONDS - start)) s)"; }

stage "Qt for Windows (cached in ${CORVANE_WINDOWS_CACHE:-~/.cache/corvane-windows})"
CORVANE_WINDOWS_QT=$(bash scripts/windows/build-qt.sh)
export CORVANE_WINDOWS_QT

stage "cross build and the unit and widget tests under Wine"
bash scripts/windows/run-tests.sh --repeat after-timeout:2

stage "installer: build, silent install, --version of both programs, silent uninstall"
bash scripts/windows/installer-check.sh

stage "the Windows programs under Wine in a two-adapter LAN"
CORVANE_SOURCE_DIR=$root CORVANE_BUILD_DIR=$root/build/dev CORVANE_WINDOWS_BUILD_DIR=$root/build/windows \
    bash tests/e2e/windows/wine_lan.sh

stage "passed"
