#!/usr/bin/env bash
# The install layout (`cmake --install` into a staging folder: the service component only unless
# the test component is asked for; the tray's component with its autostart entry) and the unit checked by systemd-analyze: `verify` (with
# ExecStart pointed at the staged program) and `security --offline=yes`, whose exposure must be
# 2.0 or lower. usage: check_unit.sh <build-dir>   (exit 77 when systemd-analyze is missing)
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR=$stage/plain cmake --install "$build" --prefix /usr >/dev/null
for f in usr/lib/vantrel/Vantrel usr/share/vantrel/resource/wyn.zlq usr/lib/systemd/system/VantrelService.service \
         usr/lib/sysusers.d/vantrel.conf usr/lib/tmpfiles.d/vantrel.conf; do
  [ -e "$stage/plain/$f" ] || fail "not installed: /$f"
done
[ ! -e "$stage/plain/usr/lib/vantrel/test" ] || fail "the simulated reader is installed without the test component"
[ ! -e "$stage/plain/usr/lib/vantrel/VantrelTray" ] || fail "the tray is installed without the tray component"
DESTDIR=$stage/test cmake --install "$build" --prefix /usr --component test >/dev/null
[ -e "$stage/test/usr/lib/vantrel/test/libzkfp.so" ] || fail "the test component lacks the simulated reader"
# The tray and its XDG autostart entry, whose Exec is the installed program.
DESTDIR=$stage/tray cmake --install "$build" --prefix /usr --component tray >/dev/null
entry=$stage/tray/etc/xdg/autostart/vantreltray.desktop
[ -x "$stage/tray/usr/lib/vantrel/VantrelTray" ] || fail "the tray component lacks the program"
[ -f "$entry" ] || fail "the tray component lacks the autostart entry"
[ "$(head -1 "$entry")" = "[Desktop Entry]" ] || fail "the autostart entry has no [Desktop Entry] group"
for line in Type=Application Name=VantrelTray Exec=/usr/lib/vantrel/VantrelTray Terminal=false; do
  grep -qx "$line" "$entry" || fail "the autostart entry lacks $line"
done

command -v systemd-analyze >/dev/null || { echo "skipped: systemd-analyze is not installed"; exit 77; }
unit=$stage/plain/usr/lib/systemd/system/VantrelService.service
mkdir -p "$stage/check"
sed "s#^ExecStart=/usr/lib/vantrel/Vantrel#ExecStart=$stage/plain/usr/lib/vantrel/Vantrel#" "$unit" \
  >"$stage/check/VantrelService.service"
systemd-analyze verify --man=no --generators=no "$stage/check/VantrelService.service" 2>"$stage/verify.log" ||
  { cat "$stage/verify.log"; fail "systemd-analyze verify"; }
[ ! -s "$stage/verify.log" ] || { cat "$stage/verify.log"; fail "systemd-analyze verify warned"; }
report=$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1) || true
level=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$level" ] || { printf '%s\n' "$report"; fail "no exposure level"; }
awk -v l="$level" 'BEGIN { exit !(l <= 2.0) }' || { printf '%s\n' "$report"; fail "exposure $level above 2.0"; }
echo "ok: exposure $level"
