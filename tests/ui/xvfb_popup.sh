#!/usr/bin/env bash
# The pop-up scene on a real X server: under xvfb-run (one 1024x768 screen), ui-shot shows a main
# form, then the 480x100 no-activate pop-up; xdotool checks from outside that the pop-up sits at
# (539, 663), the bottom right of the screen less 5 pixels, and that the focus stayed on the
# main form. Exit 77 (skipped, with the reason) when Xvfb or xdotool is missing.
set -euo pipefail
uishot=${1:?ui-shot program}
. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require "the pop-up was not checked on X" xvfb-run Xvfb xdotool xauth
xvfb_workdir

cat >"$work/check.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
uishot=$1
work=$2
"$uishot" popup-demo "$work/popup.png" --platform xcb --hold 4000 >"$work/ui-shot.out" 2>"$work/ui-shot.err" &
pid=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^ui-shot main$' | head -1)
popup=$(timeout 20 xdotool search --sync --onlyvisible --name '^ui-shot popup$' | head -1)
if [ -z "$main" ] || [ -z "$popup" ]; then
  echo "FAIL: windows not found (main='$main' popup='$popup')"
  kill "$pid" 2>/dev/null; wait "$pid"; cat "$work/ui-shot.err"; exit 1
fi
geometry=$(xdotool getwindowgeometry "$popup")
focus=$(xdotool getwindowfocus)
wait "$pid"; status=$?
echo "$geometry"
echo "main window $main, pop-up $popup, focus $focus, ui-shot exit $status"
fail=0
grep -q 'Position: 539,663 ' <<<"$geometry" || { echo "FAIL: pop-up not at 539,663"; fail=1; }
grep -q 'Geometry: 480x100' <<<"$geometry" || { echo "FAIL: pop-up not 480x100"; fail=1; }
[ "$focus" != "$popup" ] || { echo "FAIL: the pop-up took the focus"; fail=1; }
[ "$focus" = "$main" ] || { echo "FAIL: the focus is not on the main form ($focus)"; fail=1; }
[ "$status" -eq 0 ] || { echo "FAIL: ui-shot exited with $status"; cat "$work/ui-shot.err"; fail=1; }
[ -s "$work/popup.png" ] || { echo "FAIL: no picture written"; fail=1; }
exit $fail
INNER
xvfb_check "-nolisten tcp" "$work/check.sh" "$uishot" "$work"
