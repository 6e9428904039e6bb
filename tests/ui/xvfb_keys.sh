#!/usr/bin/env bash
# Keys on a real X server with the Arabic layout: under xvfb-run, `setxkbmap ara`; xdotool then
# presses the A and X keys by XKB keycode (sheen and hamza on that layout), alone and with Ctrl,
# and numeric pad keys, into the edit of ui_key_probe. Expected: VK_A and VK_X typing the
# layout's letters, Ctrl+A selecting all and Ctrl+X cutting (no letter typed with Ctrl), the pad
# giving VK_ADD, VK_SUBTRACT, VK_MULTIPLY, VK_DIVIDE. A server that keeps its layout after
# setxkbmap (some Xvfb builds take no keymap change) is checked the same way with its own letters
# and the test reports a skip (77) with the reason; also 77 when Xvfb, xdotool or setxkbmap is
# missing.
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
# The letters the A and X keys type: the Arabic layout's, or (a server that keeps its layout) the
# US layout's, checked all the same and reported as a skip of the Arabic part.
if setxkbmap -query | grep -q '^layout: *ara'; then
  arabic=1 a=U+0634 x=U+0621
else
  arabic=0 a=U+0061 x=U+0078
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
# The keys by XKB keycode: 38 is A (sheen on the Arabic layout), 53 is X (hamza).
xdotool key --delay 60 38 53 ctrl+38 ctrl+53 KP_Add KP_Subtract KP_Multiply KP_Divide Escape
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
if [ "$fail" -eq 0 ] && [ "$arabic" -eq 0 ]; then
  echo "SKIPPED: the X server kept its layout after setxkbmap ara ($(setxkbmap -query | grep layout)); the keys passed on it"
  exit 77
fi
exit $fail
INNER
chmod +x "$work/check.sh"
status=0
xvfb-run -a -s "-screen 0 1024x768x24" "$work/check.sh" "$probe" "$work" || status=$?
exit $status
