#!/usr/bin/env bash
# Installs what is missing, builds the debug preset and runs the whole test suite (unit and
# integration; the integration tests start and stop their own servers).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug -j "$(nproc)"
ctest --preset debug -j "$(nproc)" "$@"
