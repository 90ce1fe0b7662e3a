#!/usr/bin/env bash
# Builds the .deb from the release preset, checks its desktop entry and AppStream metainfo,
# unpacks it into a temporary root (dpkg -x) and starts the unpacked program on the simulator
# offscreen: it must write its start line and quit with status 0 on SIGTERM.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly start_line="=== Quorrel AudioTapController Init ==="
readonly start_timeout_seconds=30
readonly quit_timeout_seconds=10

cmake --preset release
cmake --build --preset release -j "${QUORREL_BUILD_JOBS:-8}"
package_folder="$PWD/build/release/package"
rm -rf "$package_folder"
cpack --config build/release/CPackConfig.cmake -B "$package_folder"
deb="$(ls "$package_folder"/quorrel_*.deb)"

echo "Package: $deb"
dpkg-deb --field "$deb" Package Version Depends

root="$(mktemp -d)"
pid=""
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  rm -rf "$root"
}
trap cleanup EXIT

dpkg -x "$deb" "$root/tree"
desktop-file-validate "$root/tree/usr/share/applications/com.tovarek.quorrel.desktop"
appstreamcli validate --no-net "$root/tree/usr/share/metainfo/com.tovarek.quorrel.metainfo.xml"
for file in usr/bin/quorrel usr/lib/quorrel/quorrel-desktop.so usr/share/man/man1/quorrel.1.gz usr/share/icons/hicolor/scalable/apps/com.tovarek.quorrel.svg \
            usr/share/icons/hicolor/48x48/apps/com.tovarek.quorrel.png usr/lib/modules-load.d/quorrel-i2c-dev.conf \
            usr/lib/udev/rules.d/60-quorrel-ddc.rules; do
  [[ -e "$root/tree/$file" ]] || { echo "The package lacks $file" >&2; exit 1; }
done

# The unpacked program, with a home of its own so that nothing of the user's is touched.
mkdir -p "$root/home" "$root/runtime"
chmod 700 "$root/runtime"
env -i PATH=/usr/bin:/bin HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_STATE_HOME="$root/home/.state" \
    XDG_RUNTIME_DIR="$root/runtime" QT_QPA_PLATFORM=offscreen \
    "$root/tree/usr/bin/quorrel" --simulate >"$root/out.txt" 2>&1 &
pid=$!

deadline=$((SECONDS + start_timeout_seconds))
until grep -qF "$start_line" "$root/out.txt"; do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "The unpacked program ended before its start line:" >&2; cat "$root/out.txt" >&2; exit 1
  fi
  if ((SECONDS >= deadline)); then
    echo "No start line within ${start_timeout_seconds} s:" >&2; cat "$root/out.txt" >&2; exit 1
  fi
  sleep 0.2
done

kill -TERM "$pid"
deadline=$((SECONDS + quit_timeout_seconds))
while kill -0 "$pid" 2>/dev/null; do
  if ((SECONDS >= deadline)); then echo "The program did not quit on SIGTERM" >&2; exit 1; fi
  sleep 0.2
done
status=0
wait "$pid" || status=$?
pid=""
if ((status != 0)); then
  echo "The program quit with status $status:" >&2; cat "$root/out.txt" >&2; exit 1
fi
echo "The unpacked program started from $root/tree/usr/bin and quit cleanly."
