#!/usr/bin/env bash
# Installs what is missing, builds the debug preset and runs the whole test suite: the unit tests
# in parallel, then the integration tests (which start and stop their own X, PulseAudio and HTTP
# servers) two at a time, so that real-time audio measurements are not starved of CPU.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug -j "$(nproc)"
ctest --preset debug -L unit -j "$(nproc)" "$@"
ctest --preset debug -L integration -j 2 "$@"
