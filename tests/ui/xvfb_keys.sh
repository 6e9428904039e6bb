#!/usr/bin/env bash
# Keys on a real X server with the Arabic layout: under xvfb-run, `setxkbmap ara`; xdotool then
# presses the keys where the layout has sheen and hamza (the A and X
# places), alone and with Ctrl, and numeric pad keys, into the edit of ui_key_probe. Expected:
# the letters type Arabic with VK_A and VK_X, Ctrl+A selects all and Ctrl+X cuts (no Arabic typed
# with Ctrl), the pad gives VK_ADD, VK_SUBTRACT, VK_MULTIPLY, VK_DIVIDE. Exit 77 (skipped, with the
# reason) when Xvfb, xdotool or setxkbmap is missing, or when the X server keeps its layout after
# setxkbmap (some Xvfb builds take no keymap change at all).
set -euo pipefail
probe=${1:?ui_key_probe program}
for tool in xvfb-run Xvfb xdotool xauth setxkbmap; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/setup installs it); keys were not checked on X"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/check.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
probe=$1
work=$2
setxkbmap ara
if ! setxkbmap -query | grep -q '^layout: *ara'; then
  echo "SKIPPED: the X server kept its layout after setxkbmap ara ($(setxkbmap -query | grep layout))"
  exit 77
fi
"$probe" >"$work/probe.out" 2>"$work/probe.err" &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^key probe$' | head -1)
if [ -z "$window" ]; then
  echo "FAIL: the probe's window was not found"
  kill "$pid" 2>/dev/null; wait "$pid"; cat "$work/probe.err"; exit 1
fi
timeout 20 bash -c "until grep -q '^ready' '$work/probe.out'; do sleep 0.1; done"
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.3
# U0634 sheen and U0621 hamza: xdotool finds the keys the layout has them on (A and X).
xdotool key --delay 60 U0634 U0621 ctrl+U0634 ctrl+U0621 KP_Add KP_Subtract KP_Multiply KP_Divide Escape
wait "$pid"; status=$?
cat "$work/probe.out"
fail=0
[ "$status" -eq 0 ] || { echo "FAIL: the probe ended with $status (no Escape seen?)"; cat "$work/probe.err"; fail=1; }
expected="KeyDown VK_A []
KeyPress U+0634
KeyDown VK_X []
KeyPress U+0621
KeyDown VK_CONTROL [Ctrl]
KeyDown VK_A [Ctrl]
KeyPress U+0001
KeyDown VK_CONTROL [Ctrl]
KeyDown VK_X [Ctrl]
KeyPress U+0018
KeyDown VK_ADD []
KeyPress U+002B
KeyDown VK_SUBTRACT []
KeyPress U+002D
KeyDown VK_MULTIPLY []
KeyPress U+002A
KeyDown VK_DIVIDE []
KeyPress U+002F
KeyDown VK_ESCAPE []
KeyPress U+001B
text U+002B U+002D U+002A U+002F
clipboard U+0634 U+0621"
actual=$(grep -v '^ready' "$work/probe.out")
if [ "$actual" != "$expected" ]; then
  echo "FAIL: keys differ from the expected ones:"
  diff <(echo "$expected") <(echo "$actual")
  fail=1
fi
exit $fail
INNER
chmod +x "$work/check.sh"
status=0
xvfb-run -a -s "-screen 0 1024x768x24" "$work/check.sh" "$probe" "$work" || status=$?
exit $status
