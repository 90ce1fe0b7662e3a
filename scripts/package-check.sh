#!/usr/bin/env bash
# Builds the .deb from the release preset, has lintian check it (no error), checks its desktop
# entry and AppStream metainfo, unpacks it into a temporary root (dpkg -x), runs its maintainer
# scripts there in their dry-run form, and starts the unpacked program on the simulator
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

# Debian's package checker: errors fail the check; warnings and notes are shown.
lintian_output="$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1 || true)"
[[ -z "$lintian_output" ]] || echo "$lintian_output"
if grep -q '^E: ' <<<"$lintian_output"; then
  echo "lintian reports errors" >&2
  exit 1
fi

dpkg -x "$deb" "$root/tree"
dpkg-deb --control "$deb" "$root/control"
desktop_entry="$root/tree/usr/share/applications/com.tovarek.quorrel.desktop"
desktop-file-validate "$desktop_entry"
appstreamcli validate --no-net "$root/tree/usr/share/metainfo/com.tovarek.quorrel.metainfo.xml"
for file in usr/bin/quorrel usr/lib/quorrel/quorrel-desktop.so usr/share/man/man1/quorrel.1.gz usr/share/icons/hicolor/scalable/apps/com.tovarek.quorrel.svg \
            usr/share/icons/hicolor/48x48/apps/com.tovarek.quorrel.png usr/lib/modules-load.d/quorrel-i2c-dev.conf \
            usr/lib/udev/rules.d/60-quorrel-ddc.rules usr/share/doc/quorrel/README.md \
            usr/share/doc/quorrel/copyright usr/share/doc/quorrel/changelog.gz; do
  [[ -e "$root/tree/$file" ]] || { echo "The package lacks $file" >&2; exit 1; }
done
if ! grep -qx 'Name\[de\]=Quorrel' "$desktop_entry" || ! grep -q '^Comment\[de\]=' "$desktop_entry"; then
  echo "The desktop entry has no German name and comment" >&2
  exit 1
fi

# The maintainer scripts in the scratch root, printing instead of running what they would do;
# the groups they ask getent for are the scratch root's.
mkdir -p "$root/bin"
cat >"$root/bin/getent" <<GETENT
#!/bin/sh
[ "\$1" = group ] && grep "^\$2:" "$root/tree/etc/group"
GETENT
chmod +x "$root/bin/getent"
maintainer_script() {
  env PATH="$root/bin:$PATH" DPKG_ROOT="$root/tree" QUORREL_MAINTSCRIPT_DRY_RUN=1 sh "$root/control/$1" "$2"
}
expect_line() {
  grep -qxF "$2" <<<"$1" || { echo "Expected \"$2\" in:" >&2; echo "$1" >&2; exit 1; }
}
expect_no_line() {
  if grep -qF "$2" <<<"$1"; then echo "Did not expect \"$2\" in:" >&2; echo "$1" >&2; exit 1; fi
}
note="$root/tree/var/lib/quorrel/i2c-group-made-by-package"
mkdir -p "$root/tree/etc"
printf 'root:x:0:\n' >"$root/tree/etc/group"
# A system without the group: postinst makes it and notes that it did; a purge deletes it.
configured="$(maintainer_script postinst configure)"
expect_line "$configured" "would run: groupadd --system i2c"
expect_line "$configured" "would run: modprobe i2c-dev"
expect_line "$configured" "would run: udevadm trigger --subsystem-match=i2c-dev --action=add"
[[ -e "$note" ]] || { echo "postinst did not note that it made the group" >&2; exit 1; }
expect_line "$(maintainer_script postrm remove)" "would run: udevadm control --reload"
expect_line "$(maintainer_script postrm purge)" "would run: groupdel i2c"
[[ ! -e "$note" ]] || { echo "The purge left the note behind" >&2; exit 1; }
# A system that had the group already: postinst leaves it, and a purge does not delete it.
printf 'i2c:x:998:someone\n' >>"$root/tree/etc/group"
expect_no_line "$(maintainer_script postinst configure)" "groupadd"
[[ ! -e "$note" ]] || { echo "postinst noted a group it did not make" >&2; exit 1; }
expect_no_line "$(maintainer_script postrm purge)" "groupdel"
echo "The maintainer scripts make and undo only what is theirs."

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
