#!/usr/bin/env bash
# Configures and builds one preset (dev, asan, release or windows; windows builds the
# cross-compiled Qt first if the cache does not hold it yet).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
if [ "$preset" = windows ]; then
    CORVANE_WINDOWS_QT=$(bash scripts/windows/build-qt.sh)
    export CORVANE_WINDOWS_QT
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
