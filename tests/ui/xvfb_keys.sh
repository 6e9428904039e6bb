#!/usr/bin/env bash
# Keys on a real X server with the Arabic layout: under xvfb-run, `setxkbmap ara`; xdotool then
# presses the A and X keys by XKB keycode (sheen and hamza on that layout), alone and with Ctrl,
# and numeric pad keys, into the edit of ui_key_probe. Expected: VK_A and VK_X typing the
# layout's letters, Ctrl+A selecting all and Ctrl+X cutting (no letter typed with Ctrl), the pad
# giving VK_ADD, VK_SUBTRACT, VK_MULTIPLY, VK_DIVIDE.
# Xvfb runs with -noreset: by default an X server resets when its last client leaves, and the
# reset puts back the default keymap (and drops the root's _XKB_RULES_NAMES), so the layout
# setxkbmap loaded would be gone again before the probe connects. The layout is checked on the
# server's own keymap before the probe starts; a server still on another layout fails the test.
# Exit 77 (skip) only when Xvfb, xvfb-run, xauth, xdotool, setxkbmap or xkbcomp is missing.
set -euo pipefail
probe=${1:?ui_key_probe program}
. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require "keys were not checked on X" xvfb-run Xvfb xdotool xauth setxkbmap xkbcomp
xvfb_workdir

cat >"$work/check.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
probe=$1
work=$2
# The letters the A and X keys type on the Arabic layout: sheen and hamza.
a=U+0634 x=U+0621
if ! setxkbmap ara; then
  echo "FAIL: setxkbmap ara failed"; exit 1
fi
# The server's keymap itself, not only the root property setxkbmap writes: key <AC01> (keycode
# 38, the A key) has to give Arabic_sheen before the probe reads the keymap.
ac01=$(xkbcomp -xkb "$DISPLAY" - 2>/dev/null |
       awk '/^ *key <AC01> *\{/ { inkey = 1 } inkey && /symbols/ { print; exit }')
if ! grep -q 'Arabic_sheen' <<<"$ac01"; then
  echo "FAIL: the X server kept another layout after setxkbmap ara ($(setxkbmap -query | grep layout)); key <AC01>:${ac01:- not found}"
  exit 1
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
# The keys by XKB keycode: 38 is A (sheen on the Arabic layout), 53 is X (hamza); the pad's +, -,
# * and / are 86, 82, 63 and 106. By keycode, xdotool presses the keys themselves: given a keysym
# the current keymap lacks, it would bind it to a spare keycode for the press instead.
xdotool key --delay 60 38 53 ctrl+38 ctrl+53 86 82 63 106 Escape
wait "$pid"; status=$?
cat "$work/probe.out"
fail=0
[ "$status" -eq 0 ] || { echo "FAIL: the probe ended with $status (no Escape seen?)"; cat "$work/probe.err"; fail=1; }
expected="KeyDown VK_A []
KeyPress $a
KeyDown VK_X []
KeyPress $x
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
clipboard $a $x"
actual=$(grep -v '^ready' "$work/probe.out")
if [ "$actual" != "$expected" ]; then
  echo "FAIL: keys differ from the expected ones:"
  diff <(echo "$expected") <(echo "$actual")
  fail=1
fi
exit $fail
INNER
xvfb_check "-noreset" "$work/check.sh" "$probe" "$work"
