#!/usr/bin/env bash
# Installs what the build and tests need, builds the dev preset and runs every test.
# As root the end-to-end tests build their own namespaced LANs; otherwise they skip.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
bash scripts/install-deps.sh
bash scripts/build.sh "$preset"
ctest --preset "$preset"
