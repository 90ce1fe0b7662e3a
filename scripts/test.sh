#!/usr/bin/env bash
# Installs what is missing, builds the debug preset and runs the whole test suite: the unit tests
# in parallel, then the integration tests (which start and stop their own X, PulseAudio and HTTP
# servers) two at a time, so that real-time audio measurements are not starved of CPU. An
# integration test that measures audio levels through a real sound server can be disturbed by a
# busy machine; each gets one retry, and ctest's output shows when one was needed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug -j "$(nproc)"
ctest --preset debug -L unit -j "$(nproc)" "$@"
ctest --preset debug -L integration -j 2 --repeat until-pass:2 "$@"
