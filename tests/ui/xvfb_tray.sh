#!/usr/bin/env bash
# The tray icon on a real X server (Xvfb). Without a tray host, ui-shot's tray scene reports the
# icon unavailable, logs it and goes on (its greeting pop-up shows, the picture is written). With the trayer tray host running at the top right, the icon reports available, its
# colour shows in a screenshot inside the host's window, and a right click on it reaches the
# icon's popup menu. Exit 77 (skipped, with the reason) when Xvfb, xdotool or trayer is missing.
set -euo pipefail
uishot=${1:?ui-shot program}
. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require "the tray icon was not checked on X" xvfb-run Xvfb xdotool xauth trayer
xvfb_workdir

cat >"$work/check.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
uishot=$1
work=$2
fail=0
failed() { echo "FAIL: $*"; fail=1; }

# Without a tray host: the program goes on to show its greeting pop-up.
"$uishot" tray-popup "$work/none.png" --platform xcb --hold 1500 >"$work/none.out" 2>"$work/none.err" &
pid=$!
popup=$(timeout 20 xdotool search --sync --onlyvisible --name '^ui-shot popup$' | head -1)
wait "$pid"; status=$?
echo "--- without a tray host (exit $status)"; cat "$work/none.out"
[ -n "$popup" ] || failed "the greeting pop-up did not show without a tray host"
grep -qx 'tray icon: unavailable' "$work/none.out" || failed "the icon did not report unavailable"
grep -q 'no notification area; going on without the tray icon' "$work/none.err" || failed "not logged"
grep -qx 'tray icon on screen: 0 pixels' "$work/none.out" || failed "icon pixels on screen without a host"
[ "$status" -eq 0 ] || { failed "ui-shot exited with $status"; cat "$work/none.err"; }
[ -s "$work/none.png" ] || failed "no picture written without a host"

# With trayer at the top right of the screen (the pop-up sits at the bottom right).
trayer --edge top --align right --widthtype pixel --width 200 --height 32 --SetDockType false --SetPartialStrut false \
  --transparent false --tint 0x404040 >"$work/trayer.out" 2>&1 &
tray=$!
host=$(timeout 20 xdotool search --sync --onlyvisible --class trayer | head -1)
[ -n "$host" ] || { failed "trayer did not show"; cat "$work/trayer.out"; kill "$tray"; exit 1; }
"$uishot" tray-popup "$work/tray.png" --platform xcb --hold 2000 >"$work/tray.out" 2>"$work/tray.err" &
pid=$!
for _ in $(seq 1 300); do
  grep -q '^tray icon on screen:' "$work/tray.out" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
line=$(grep '^tray icon on screen:' "$work/tray.out" || true)
if [[ $line =~ ([0-9]+)\ pixels\ around\ ([0-9]+),([0-9]+) ]]; then
  pixels=${BASH_REMATCH[1]}; x=${BASH_REMATCH[2]}; y=${BASH_REMATCH[3]}
  geometry=$(xdotool getwindowgeometry "$host")
  echo "$geometry"
  if [[ $geometry =~ Position:\ (-?[0-9]+),(-?[0-9]+).*Geometry:\ ([0-9]+)x([0-9]+) ]]; then
    hx=${BASH_REMATCH[1]}; hy=${BASH_REMATCH[2]}; hw=${BASH_REMATCH[3]}; hh=${BASH_REMATCH[4]}
    (( x >= hx && x < hx + hw && y >= hy && y < hy + hh )) || failed "the icon at $x,$y is not inside the tray host"
  else
    failed "no geometry of the tray host"
  fi
  (( pixels >= 100 )) || failed "only $pixels pixels of the icon on screen"
  xdotool mousemove "$x" "$y" click 3
else
  failed "the icon did not show on screen ($line)"
fi
wait "$pid"; status=$?
kill "$tray" 2>/dev/null; wait "$tray" 2>/dev/null
echo "--- with trayer (exit $status)"; cat "$work/tray.out"
grep -qx 'tray icon: available' "$work/tray.out" || failed "the icon did not report available"
grep -q '^tray menu at [0-9]*,[0-9]*$' "$work/tray.out" || failed "the right click did not reach the popup menu"
[ "$status" -eq 0 ] || { failed "ui-shot exited with $status"; cat "$work/tray.err"; }
[ -s "$work/tray.png" ] || failed "no screenshot written"
exit $fail
INNER
xvfb_check "-nolisten tcp" "$work/check.sh" "$uishot" "$work"
