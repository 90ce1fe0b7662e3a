#!/usr/bin/env bash
# Tries Quorrel on a machine without a desktop: starts a virtual X server and waits until it
# takes connections, then a system tray and a small window manager, then Quorrel on its
# simulated machine (arguments are passed on to it). Installs what is missing and builds the
# release preset first; QUORREL_PROGRAM names a program to run instead of building one.
# Everything it started ends when Quorrel quits or the script is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly SCREEN_GEOMETRY=1920x1080x24
readonly START_TIMEOUT_SECONDS=20

program="${QUORREL_PROGRAM:-}"
if [ -z "$program" ]; then
  scripts/install-deps.sh
  cmake --preset release
  cmake --build --preset release -j "$(nproc)" --target quorrel
  program=build/release/src/app/quorrel
else
  scripts/install-deps.sh
fi

folder="$(mktemp -d)"
started=()
cleanup() {
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null || true
    wait "${started[i]}" 2>/dev/null || true
  done
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits until the command succeeds, or gives up with a message.
wait_for() {
  local what="$1"
  shift
  for ((tries = 0; tries < START_TIMEOUT_SECONDS * 10; tries++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "try-headless: $what did not come up" >&2
  exit 1
}

# The server writes its display number when it has its sockets; a busy machine may still refuse
# the first clients for a moment, so a client's round trip is what counts as up. -noreset keeps the
# server from starting over when that client leaves, which would refuse the next one meanwhile.
Xvfb -displayfd 3 -noreset -screen 0 "$SCREEN_GEOMETRY" -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
started+=($!)
wait_for "the X server" grep -q '^[0-9][0-9]*$' "$folder/display"
export DISPLAY=":$(head -n 1 "$folder/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
wait_for "the X server" xprop -root

# The tray before the window manager: a tray that maps its panel while openbox is still starting
# can stay unmapped, while openbox takes an already mapped panel over.
trayer --edge top --align right --widthtype pixel --width 120 --height 28 --transparent false \
  >"$folder/trayer.log" 2>&1 &
started+=($!)
wait_for "the tray" xdotool search --onlyvisible --class trayer

openbox --sm-disable >"$folder/openbox.log" 2>&1 &
started+=($!)
wait_for "the window manager" xprop -root _NET_SUPPORTING_WM_CHECK
wait_for "the tray" xdotool search --onlyvisible --class trayer

# A session bus of its own carries the commands (quorrel status, quorrel brightness down ...).
dbus-daemon --session --nofork --print-address=4 4>"$folder/bus" 2>"$folder/bus.log" &
started+=($!)
wait_for "the session bus" grep -q '^unix:' "$folder/bus"
export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$folder/bus")"

echo "try-headless: Quorrel runs on the simulated machine on display $DISPLAY."
echo "try-headless: look at it with: import -display $DISPLAY -window root screen.png"
echo "try-headless: commands: DISPLAY=$DISPLAY DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS' $program status"
echo "try-headless: press Ctrl+C here to end it."
"$program" --simulate "$@" &
started+=($!)
status=0
wait "${started[-1]}" || status=$?
exit "$status"
