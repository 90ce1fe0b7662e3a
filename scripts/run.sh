#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts Quorrel. Arguments are passed
# on: `scripts/run.sh --simulate` runs it on the built-in simulator instead of the real desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target quorrel
exec build/release/src/app/quorrel "$@"
