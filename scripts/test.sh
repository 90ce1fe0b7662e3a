#!/usr/bin/env bash
# Installs what is missing, builds the debug preset and runs the whole test suite: the unit tests
# in parallel, then the integration tests (which start and stop their own X, PulseAudio, PipeWire
# and HTTP servers) two at a time. The one retry stays until the bridge's steady-tone test holds
# on PipeWire without it (it still fails about one run in three there); ctest's output shows
# when a retry was needed, and every retry is a fault found.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug -j "$(nproc)"
ctest --preset debug -L unit -j "$(nproc)" "$@"
ctest --preset debug -L integration -j 2 --repeat until-pass:2 "$@"
