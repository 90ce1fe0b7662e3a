#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts Quorrel. Arguments are passed
# on: `scripts/run.sh --simulate` runs it on the built-in simulator instead of the real desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Quorrel needs a graphical desktop, but neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "To try it without one, run it on the simulator under a virtual X server with a tray:" >&2
  echo "  scripts/try-headless.sh" >&2
  exit 1
fi
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target quorrel
exec build/release/src/app/quorrel "$@"
