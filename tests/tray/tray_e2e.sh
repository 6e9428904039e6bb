#!/usr/bin/env bash
# VantrelTray end to end on a real X server (Xvfb 1024x768) with the trayer tray host, the real
# Vantrel program (simulated reader) and a fake service manager on a private bus (fake_systemd.py):
#   tray_e2e.sh <VantrelTray> <Vantrel> <datacmd> <libzkfp.so> <resource folder> <fixtures folder>
#               <ui-shot> <fake_systemd.py>
# The session bus is unset, so Qt docks the icon by XEmbed. Every wait has a time-out; every
# process started here is killed on exit. Exit 0 passed, 1 failed, 77 skipped (a tool missing).
# VANTREL_TIME_FACTOR multiplies the time bounds (the sanitizer trees: 10).
# VANTREL_TRAY_SHOTS=<folder> keeps the screenshots; VANTREL_TRAY_FIGURES=1 also times ten
# touches from the row to the greeting's window.
set -euo pipefail
for arg in 1 2 3 4 5 6 7 8; do [ -n "${!arg:-}" ] || { echo "usage: see the header of $0"; exit 2; }; done
. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require "the tray was not checked end to end" xvfb-run Xvfb xdotool xauth trayer dbus-daemon python3 iconv
if ! /usr/bin/python3 -c 'import dbus, dbus.service, dbus.mainloop.glib; from gi.repository import GLib' 2>/dev/null; then
  echo "SKIPPED: python3-dbus or python3-gi is not installed (scripts/setup installs them); the tray was not checked end to end"
  exit 77
fi
xvfb_workdir
args=()
for arg in "$@"; do args+=("$(realpath "$arg")"); done

cat >"$work/check.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
tray=$1 vantrel=$2 datacmd=$3 reader=$4 resource=$5 fixtures=$6 uishot=$7 fake=$8 work=$9
WAIT=${VANTREL_E2E_WAIT:-30}
# The time bounds (1 s to end, 3 s to greet) are multiplied by this in the sanitizer trees.
FACTOR=${VANTREL_TIME_FACTOR:-1}
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT
tray_log() {
  local file
  for file in "$work"/tray-logs/Tesmarin/Logs/*/*.log; do
    [ -f "$file" ] && iconv -f UTF-16LE -t UTF-8 "$file"
  done | tr -d '\r' | sed -e '/^$/d' -e 's/^[0-9]\{6\};//'
}
fail() {
  echo "FAIL: $*"
  for name in "$work"/*.err; do [ -s "$name" ] && { echo "--- $(basename "$name")"; tail -n 15 "$name"; }; done
  echo "--- the tray's file log"; tray_log
  exit 1
}
pass() { echo "ok: $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
wait_until() {  # what, command...: polls every 50 ms, fails after WAIT seconds
  local what=$1 end=$((SECONDS + WAIT))
  shift
  until "$@"; do
    ((SECONDS < end)) || fail "timed out waiting for $what"
    sleep 0.05
  done
}
alive() { kill -0 "$1" 2>/dev/null; }

mkdir -p "$work/resource" "$work/reader/queue" "$work/run" "$work/tray-logs" "$work/service-logs"
chmod 700 "$work/run"
cp "$resource/wyn.zlq" "$work/resource/"

# ---- the private bus with the fake service manager -------------------------------------------
set_state() { echo "$1" >"$work/state.new" && mv "$work/state.new" "$work/state"; }
set_state "loaded active running"
dbus-daemon --session --print-address --nofork --address="unix:path=$work/bus" >"$work/bus.out" 2>"$work/bus.err" &
pids+=($!)
wait_until "the bus's address" grep -q . "$work/bus.out"
export DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/bus.out")
/usr/bin/python3 "$fake" "$work/state" >"$work/fake.out" 2>"$work/fake.err" &
pids+=($!)
wait_until "the fake service manager" grep -qx ready "$work/fake.out"

# ---- the service -----------------------------------------------------------------------------
service_pid=""
# The service is started again on its own port later on, so its port comes from below the
# kernel's ephemeral range: a port the kernel handed out could be taken, while the service is
# down, by any connection of the tests running beside this one.
free_port() {
  /usr/bin/python3 - <<'PY'
import random, socket
low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
for _ in range(500):
    port = random.randrange(10000, low) if low > 11000 else random.randrange(61000, 65536)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    break
PY
}
start_service() {  # port: returns 1 when the service ended without answering
  local end=$((SECONDS + WAIT))
  VANTREL_ZKFP_SIM="$work/reader" LOGS_DIRECTORY="$work/service-logs" "$vantrel" --port "$1" \
    --bind 127.0.0.1 --data "$work/data" --resource "$work/resource" --reader "$reader" \
    >"$work/service.out" 2>"$work/service.err" &
  service_pid=$!
  pids+=("$service_pid")
  PORT=$1
  until answers; do
    alive "$service_pid" || return 1
    ((SECONDS < end)) || fail "timed out waiting for the service to answer"
    sleep 0.05
  done
}
stop_service() { kill -TERM "$service_pid"; wait "$service_pid" 2>/dev/null; }
last_id() {
  local out
  out=$(timeout 10 "$datacmd" --port "$PORT" ReadLastAttc 2>/dev/null) || return 1
  sed -n 's|^Data/ID=\(.*\) ([a-zA-Z]*)$|\1|p' <<<"$out"
}
last_id_is() { [ "$(last_id)" = "$1" ]; }
answers() { last_id >/dev/null; }
captures=0
queue_capture() {
  captures=$((captures + 1))
  printf 'e2e-template-of-person-7' >"$work/reader/queue/.capture"
  mv "$work/reader/queue/.capture" "$work/reader/queue/$(printf '%04d' "$captures")"
}
for try in 1 2 3 4 5; do
  port=$(free_port)
  [ -n "$port" ] || fail "no free port below the ephemeral range"
  start_service "$port" && break
  grep -q "Bind fail" "$work/service.err" && ((try < 5)) || fail "the service ended on port $port"
done
timeout 10 "$datacmd" --port "$PORT" --krn "$fixtures/attendance/sync-ali.krn" Sync >/dev/null || fail "Sync"
queue_capture
wait_until "row 1" last_id_is 1
rows=1

# ---- the tray ----------------------------------------------------------------------------------
tray_pid=""
start_tray() {  # name
  XDG_RUNTIME_DIR="$work/run" LOGS_DIRECTORY="$work/tray-logs" "$tray" --port "$PORT" \
    >"$work/$1.out" 2>"$work/$1.err" &
  tray_pid=$!
  pids+=("$tray_pid")
}
# Ends the tray with SIGTERM; fails unless it exits 0 within 1 s.
stop_tray() {
  local start status
  start=$(now_ms)
  kill -TERM "$tray_pid"
  while alive "$tray_pid" && (($(now_ms) - start < 1000 * FACTOR)); do sleep 0.01; done
  alive "$tray_pid" && fail "the tray did not end within $FACTOR s of SIGTERM"
  wait "$tray_pid"; status=$?
  [ "$status" = 0 ] || fail "the tray ended with $status on SIGTERM"
  pass "SIGTERM: exit 0 after $(($(now_ms) - start)) ms"
}
popups() { xdotool search --onlyvisible --name '^VantrelTray$' 2>/dev/null; }
popup_count() { popups | grep -c .; }
no_popup() { [ "$(popup_count)" = 0 ]; }
some_popup() { [ "$(popup_count)" -gt 0 ]; }
# A capture greeted: captures are queued one at a time (a row the tray took as its baseline, while
# it was still starting, is not greeted) until a greeting shows; ROW_AT is when the greeted row was
# first read back, SHOWN_AT when the window showed.
greet_next_capture() {
  local what=$1 try
  for try in 1 2 3 4; do
    queue_capture; rows=$((rows + 1))
    wait_until "row $rows" last_id_is "$rows"
    ROW_AT=$(now_ms)
    for _ in $(seq 1 100); do
      some_popup && { SHOWN_AT=$(now_ms); return 0; }
      sleep 0.05
    done
  done
  fail "no greeting: $what"
}
shot() {  # name colour: SHOT_LINE is what ui-shot printed about the colour
  SHOT_LINE=$("$uishot" screen "$work/$1.png" --platform xcb --colour "$2" 2>/dev/null | grep '^colour') || true
  [ -n "${VANTREL_TRAY_SHOTS:-}" ] && cp "$work/$1.png" "$VANTREL_TRAY_SHOTS/$1.png"
  return 0
}

# Without a tray host: logged once, the greetings still show.
start_tray notray
greet_next_capture "without a tray host"
[ "$(tray_log | grep -c 'no notification area')" = 1 ] || fail "no notification area: not logged once"
pass "without a tray host: logged once, the greeting shows"
stop_tray
wait_until "the pop-ups to go with the tray" no_popup

# With trayer at the top right.
trayer --edge top --align right --widthtype pixel --width 200 --height 32 --SetDockType false \
  --SetPartialStrut false --transparent false --tint 0x404040 >"$work/trayer.out" 2>&1 &
pids+=($!)
host=$(timeout 20 xdotool search --sync --onlyvisible --class trayer | head -1)
[ -n "$host" ] || fail "trayer did not show"
start_tray tray
icon_shows() {
  shot icon 2E8B57
  [[ $SHOT_LINE =~ ([0-9]+)\ pixels\ in\ ([0-9]+),([0-9]+)-([0-9]+),([0-9]+) ]] && ((BASH_REMATCH[1] >= 50))
}
wait_until "the icon in the notification area" icon_shows
ix=$(((BASH_REMATCH[2] + BASH_REMATCH[4]) / 2)) iy=$(((BASH_REMATCH[3] + BASH_REMATCH[5]) / 2))
geometry=$(xdotool getwindowgeometry "$host")
[[ $geometry =~ Position:\ (-?[0-9]+),(-?[0-9]+).*Geometry:\ ([0-9]+)x([0-9]+) ]] || fail "no geometry of trayer"
hx=${BASH_REMATCH[1]} hy=${BASH_REMATCH[2]} hw=${BASH_REMATCH[3]} hh=${BASH_REMATCH[4]}
((ix >= hx && ix < hx + hw && iy >= hy && iy < hy + hh)) || fail "the icon at $ix,$iy is outside trayer ($geometry)"
pass "the icon shows inside trayer's window ($SHOT_LINE)"

# A second instance ends at once with 0.
start=$(now_ms)
XDG_RUNTIME_DIR="$work/run" LOGS_DIRECTORY="$work/tray-logs" timeout 5 "$tray" --port "$PORT" \
  >"$work/second.out" 2>"$work/second.err"
status=$? elapsed=$(($(now_ms) - start))
[ "$status" = 0 ] || fail "a second VantrelTray exited with $status"
((elapsed < 1000 * FACTOR)) || fail "a second VantrelTray took $elapsed ms"
pass "a second VantrelTray exits 0 after $elapsed ms"

# A queued capture: within 3 s of the row a window "VantrelTray" 480x100 at (539, 663) that holds
# #4682B4, gone 10 s later.
greet_next_capture "a queued capture"
row_at=$ROW_AT shown_at=$SHOWN_AT
(((shown_at - row_at) < 3000 * FACTOR)) || fail "the greeting came $((shown_at - row_at)) ms after the row"
sleep 0.5
win=$(popups | head -1)
geometry=$(xdotool getwindowgeometry "$win")
[[ $geometry =~ Position:\ 539,663.*Geometry:\ 480x100 ]] || fail "the greeting's window: $geometry"
shot greeting 4682B4
[[ $SHOT_LINE =~ in\ ([0-9]+),([0-9]+)-([0-9]+),([0-9]+) ]] || fail "no #4682B4 on the screen: $SHOT_LINE"
((BASH_REMATCH[1] >= 539 && BASH_REMATCH[2] >= 663 && BASH_REMATCH[3] <= 1019 && BASH_REMATCH[4] <= 763)) ||
  fail "#4682B4 outside the greeting: $SHOT_LINE"
pass "greeted $((shown_at - row_at)) ms after the row: 480x100 at 539,663, $SHOT_LINE"
# The right click opens the menu (a new window), Escape closes it.
before=$(xdotool search --onlyvisible --name '' 2>/dev/null | sort)
xdotool mousemove "$ix" "$iy" click 3
menu_opened() { [ -n "$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --name '' 2>/dev/null | sort))" ]; }
wait_until "the icon's menu" menu_opened
shot menu 2E8B57
xdotool key Escape
pass "a right click on the icon opens its menu"
wait_until "the greeting to go" no_popup
gone_at=$(now_ms)
# The window's 10 s run from its showing; a loaded sanitizer tree maps it late, and this script
# sees it later still, so the bound gives way by a second per unit of the time factor (5 s at least).
least=$((10000 - 1000 * FACTOR)); ((least >= 5000)) || least=5000
(((gone_at - shown_at) >= least)) || fail "the greeting went after $((gone_at - shown_at)) ms"
pass "the greeting went $((gone_at - shown_at)) ms after it showed"

# Two captures in one period (the tray stopped meanwhile): one greeting, of the newest row.
kill -STOP "$tray_pid"
queue_capture; queue_capture; rows=$((rows + 2))
wait_until "row $rows" last_id_is "$rows"
kill -CONT "$tray_pid"
wait_until "the greeting of two captures" some_popup
sleep 2.5
[ "$(popup_count)" = 1 ] || fail "two captures in one period gave $(popup_count) greetings"
pass "two captures in one period: one greeting"
wait_until "the greeting to go" no_popup

# The service stopped: nothing for 6 s; started again on its port and a capture: greeted.
stop_service
sleep 6
no_popup || fail "a pop-up while the service was stopped"
alive "$tray_pid" || fail "the tray ended while the service was stopped"
start_service "$PORT" || fail "the service did not start again on port $PORT"
sleep 2.5
no_popup || fail "a pop-up for the row seen before"
queue_capture; rows=$((rows + 1))
wait_until "row $rows" last_id_is "$rows"
wait_until "the greeting after the service's start" some_popup
pass "service stopped: silent for 6 s; started again: greeted"

if [ -n "${VANTREL_TRAY_FIGURES:-}" ]; then
  times=()
  for i in $(seq 1 10); do
    wait_until "the greeting to go" no_popup
    queue_capture; rows=$((rows + 1))
    wait_until "row $rows" last_id_is "$rows"
    row_at=$(now_ms)
    wait_until "greeting $i" some_popup
    times+=($(($(now_ms) - row_at)))
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "figure: row to greeting window (ms): ${times[*]}; median $(((sorted[4] + sorted[5]) / 2)), max ${sorted[9]}"
fi
stop_tray
wait_until "the pop-ups to go with the tray" no_popup

# Unit inactive at start: one notice that stays.
set_state "loaded inactive dead"
start_tray inactive
wait_until "the notice" some_popup
sleep 3
[ "$(popup_count)" = 1 ] || fail "the notice: $(popup_count) pop-ups"
shot notice 4682B4
set_state "loaded active running"
queue_capture; rows=$((rows + 1))
wait_until "row $rows" last_id_is "$rows"
sleep 3
[ "$(popup_count)" = 1 ] || fail "a greeting after the notice"
pass "unit inactive at start: one notice that stays, no polling"
stop_tray

# Unit activating at start, then active: no notice, the next capture greeted.
set_state "loaded activating start"
start_tray activating
sleep 3
no_popup || fail "a pop-up while the unit was activating"
set_state "loaded active running"
sleep 3
no_popup || fail "a pop-up when the unit became active"
greet_next_capture "after the unit became active"
pass "unit activating at start, then active: no notice, the next capture greeted"
stop_tray

# Nothing of the person in the tray's file log.
log=$(tray_log)
for word in Ali 0007; do
  ! grep -qwF -- "$word" <<<"$log" || fail "the tray's file log holds \"$word\""
done
pass "no name or barcode in the tray's file log"
INNER
xvfb_check "-nolisten tcp" "$work/check.sh" "${args[@]}" "$work"
