#!/usr/bin/env bash
# Installs what is missing, builds the debug preset and runs the whole test suite: the unit tests
# in parallel, then the integration tests (which start and stop their own X, PulseAudio, PipeWire
# and HTTP servers) two at a time. No test is retried: one that fails has found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug -j "$(nproc)"
ctest --preset debug -L unit -j "$(nproc)" "$@"
ctest --preset debug -L integration -j 2 "$@"
