#!/usr/bin/env bash
# The Vantrel program end to end, as an administrator runs it: on a free port of 127.0.0.1, with a
# temporary data folder, a temporary resource folder holding resource/wyn.zlq, the simulated reader
# (devices/) driven through its folder, and the file log in the temporary folder; the datacmd tool
# talks to it and the sqlite3 command-line shell looks into its database.
#
#   service_e2e.sh <case> <Vantrel> <datacmd> <libzkfp.so> <resource folder> <fixtures folder>
#
# Cases (one CTest test each):
#   main         first start, a Sync, a touch recorded, ReadAttc, a Sync of random bytes, a
#                stranger's touch, a taken port, SIGHUP, SIGTERM
#   killed-sync  the process killed while a large Sync's transaction is open leaves the database
#                as it was, and the next start opens it cleanly
#   read-only    with the data folder read-only the service keeps answering: reads as before,
#                writes answered "Error" with the reason, touches logged and signalled red
# Every run ends by checking that no name, barcode or template reached the file log.
# Every wait has a time-out; the programs started here are killed on exit. Exit 0 passed, 1 failed,
# 77 skipped (with the reason; only the read-only case when no way to make a folder read-only
# exists).
set -uo pipefail

case_name=${1:?case: main, killed-sync or read-only}
vantrel=${2:?Vantrel program}
datacmd=${3:?datacmd program}
reader=${4:?simulated reader library}
resource=${5:?resource folder}
fixtures=${6:?fixtures folder}

# Absolute paths: the program is given the reader library's path as it stands.
vantrel=$(realpath "$vantrel") datacmd=$(realpath "$datacmd") reader=$(realpath "$reader")
resource=$(realpath "$resource") fixtures=$(realpath "$fixtures")

WAIT=${VANTREL_E2E_WAIT:-90}  # seconds; only to fail instead of hanging

for tool in sqlite3 iconv base64 timeout awk; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-e2e.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ -n "${VANTREL_E2E_KEEP:-}" ]; then
    echo "kept $work"
  else
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
  fi
}
trap cleanup EXIT

mkdir -p "$work/resource" "$work/reader/queue" "$work/logs"
cp "$resource/wyn.zlq" "$work/resource/"
export VANTREL_ZKFP_SIM="$work/reader" LOGS_DIRECTORY="$work/logs"
data="$work/data"
db="$data/wyn.db3"
sync_ali="$fixtures/attendance/sync-ali.krn"
ali_template=$(printf 'e2e-template-of-person-7' | base64)  # the template of sync-ali.krn

# ---- helpers ------------------------------------------------------------------------------------

fail() {
  echo "FAIL: $*"
  local name
  for name in "$work"/*.err; do
    [ -s "$name" ] && { echo "--- $(basename "$name")"; tail -n 20 "$name"; }
  done
  echo "--- file log (last entries)"
  log_text | tail -n 40
  exit 1
}
pass() { echo "ok: $*"; }

# The file log as UTF-8 text, timestamps left out: one entry per line (entries are UTF-16LE
# "hhnnss;text" CR LF CR LF; a text of several lines keeps its lines).
log_text() {
  local file
  for file in "$LOGS_DIRECTORY"/Tesmarin/Logs/*/*.log; do
    [ -f "$file" ] && iconv -f UTF-16LE -t UTF-8 "$file"
  done | tr -d '\r' | sed -e '/^$/d' -e 's/^[0-9]\{6\};//'
}
log_has() { log_text | grep -qF -- "$1"; }
log_count() { log_text | grep -cxF -- "$1"; }

# Runs the command until it succeeds; fails the test after WAIT seconds.
wait_until() {
  local what=$1 end=$((SECONDS + WAIT))
  shift
  until "$@"; do
    ((SECONDS < end)) || fail "timed out waiting for $what"
    sleep 0.05
  done
}

# The process's state letter (R, S, T, Z, ...), empty when it is gone.
state() {
  local s=""
  [ -r "/proc/$1/stat" ] && read -r _ _ s _ <"/proc/$1/stat" 2>/dev/null
  echo "$s"
}
alive() {
  local s
  s=$(state "$1")
  [ -n "$s" ] && [ "$s" != Z ]
}

# Starts the program in the background (PID) with the common options and the given ones.
start() {
  local name=$1
  shift
  "${launch[@]}" "$vantrel" --bind 127.0.0.1 --resource "$work/resource" --reader "$reader" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  PID=$!
  pids+=("$PID")
}
launch=()

# Starts the program with --port 0 and the given options and sets PORT to the port it prints.
start_serving() {
  local name=$1 end=$((SECONDS + WAIT))
  shift
  start "$name" --port 0 "$@"
  PORT=""
  until [ -n "$PORT" ]; do
    PORT=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$work/$name.out")
    [ -n "$PORT" ] && break
    alive "$PID" || fail "$name ended before printing its port"
    ((SECONDS < end)) || fail "$name printed no port"
    sleep 0.05
  done
  pass "$name serves on port $PORT"
}

# Waits for the process to end (fails after WAIT seconds) and sets STATUS to its exit status.
wait_exit() {
  local pid=$1 end=$((SECONDS + WAIT))
  while alive "$pid"; do
    ((SECONDS < end)) || fail "process $pid did not end"
    sleep 0.05
  done
  wait "$pid"
  STATUS=$?
}

# One data command through datacmd (its arguments); OUT is the printed reply, RC the exit status.
ask() {
  OUT=$(timeout "$WAIT" "$datacmd" --port "$PORT" --timeout $((WAIT * 1000)) "$@" 2>&1)
  RC=$?
}
# The value of a reply line "<section>/<name>=<value> (<type>)".
value() { sed -n "s|^$1=\(.*\) ([a-zA-Z]*)\$|\1|p" <<<"$OUT"; }
expect_reply() {  # name, then "<section>/<name>=<value>" lines
  local name=$1 line
  shift
  grep -qxF "Name: $name" <<<"$OUT" || fail "reply is not \"$name\": $OUT"
  for line in "$@"; do
    grep -qF "$line (" <<<"$OUT" || fail "reply has no $line: $OUT"
  done
}
last_id() {
  ask ReadLastAttc
  [ "$RC" = 0 ] && value Data/ID
}
last_id_is() { [ "$(last_id)" = "$1" ]; }

# The server ID through the "V" request: its answer is the ID itself, 15 characters.
server_id() {
  local id=""
  { exec 3<>"/dev/tcp/127.0.0.1/$PORT"; } 2>/dev/null || return 1
  printf 'Protocol=KRN;Command=V;Password=;\r' >&3
  read -r -t 20 -N 15 id <&3
  exec 3<&- 3>&-
  [ ${#id} = 15 ] && echo "$id"
}

sql() { sqlite3 -batch "$db" "$@"; }

# One capture for the simulated reader: written beside the queue, then renamed into it.
touch_count=0
queue_capture() {
  touch_count=$((touch_count + 1))
  printf '%s' "$1" >"$work/reader/queue/.capture"
  mv "$work/reader/queue/.capture" "$work/reader/queue/$(printf '%04d' "$touch_count")"
}
signal_count() { grep -c " $1 1\$" "$work/reader/signals.log" 2>/dev/null; }
signals_are() { [ "$(signal_count 102)" = "$1" ] && [ "$(signal_count 103)" = "$2" ]; }
calls() { grep -c " $1 " "$work/reader/calls.log" 2>/dev/null; }

# Starts the program on a fresh data folder, syncs the fixture's person and records one touch.
serve_with_ali() {
  start_serving "$1" --data "$data"
  ask ReadLastAttc
  [ "$RC" = 0 ] || fail "ReadLastAttc: $OUT"
  expect_reply OK "Data/ID=0"
  ask --krn "$sync_ali" Sync
  [ "$RC" = 0 ] || fail "Sync of the fixture: $OUT"
  expect_reply OK
  queue_capture 'e2e-template-of-person-7'
  wait_until "the touch's row" last_id_is 1
}

# Nothing of a person reaches the file log: no name, barcode or template.
check_privacy() {
  local text word
  text=$(log_text)
  [ -n "$text" ] || fail "the file log is empty"
  for word in Ali 0007 "$@"; do
    ! grep -qwF -- "$word" <<<"$text" || fail "the file log holds \"$word\": $(grep -wF -- "$word" <<<"$text" | head -3)"
  done
  ! grep -qF -- "$ali_template" <<<"$text" || fail "the file log holds the template"
  pass "no name, barcode or template in the file log"
}

# ---- main ---------------------------------------------------------------------------------------

case_main() {
  start_serving service --data "$data"
  local service=$PID

  ask ReadLastAttc
  [ "$RC" = 0 ] || fail "ReadLastAttc: $OUT"
  expect_reply OK "Data/ID=0"
  wait_until "the set-up lines" log_has "   ....... OK"
  [ "$(log_count InitDB)" = 1 ] || fail "InitDB is not in the file log once"
  [ "$(log_count "   ....... OK")" = 1 ] || fail "\"   ....... OK\" is not in the file log once"
  pass "ReadLastAttc answers OK with ID 0 on a new database"

  ask --krn "$sync_ali" Sync
  [ "$RC" = 0 ] || fail "Sync: $OUT"
  expect_reply OK
  [ "$(sql 'select ElmID, ElmCode, ElmName, ElmBarcode, ElmIsActive from Elements')" = "7|E7|Ali|0007|1" ] ||
    fail "Elements: $(sql 'select * from Elements')"
  [ "$(sql 'select EmfElement, EmfFinger, EmfFMD from ElmFingers')" = "7|1|$ali_template" ] ||
    fail "ElmFingers: $(sql 'select * from ElmFingers')"
  pass "Sync of one person answers OK; the person is active"

  queue_capture 'e2e-template-of-person-7'
  wait_until "the touch's row" last_id_is 1
  ask ReadLastAttc
  expect_reply OK "Data/ID=1" "Data/Element=7" "Data/Finger=1" "Data/Name=Ali" "Data/Barcode=0007"
  wait_until "three green blinks" signals_are 3 0
  pass "a touch gives row 1 with the person's name and barcode and three green blinks"

  ask --inflate ReadAttc
  [ "$RC" = 0 ] || fail "ReadAttc: $OUT"
  expect_reply OK "System/BufferCompressed=True"
  [ "$(grep -c '^ *TwynAttcItem {$' <<<"$OUT")" = 1 ] || fail "ReadAttc holds not one row: $OUT"
  grep -qxF "        ID = 1;" <<<"$OUT" && grep -qxF "        Element = 7;" <<<"$OUT" &&
    grep -qxF "        Barcode = '0007';" <<<"$OUT" || fail "ReadAttc row: $OUT"
  pass "ReadAttc answers OK, compressed, one TwynAttcItem"

  # Pseudo-random bytes from a fixed seed; the first is no zlib header.
  local i bytes='\x00'
  RANDOM=20
  for ((i = 1; i < 512; i++)); do bytes+=$(printf '\\x%02x' $((RANDOM % 256))); done
  printf "$bytes" >"$work/random.bin"
  ask --buffer "$work/random.bin" Sync
  [ "$RC" = 1 ] || fail "a Sync of random bytes: $OUT"
  expect_reply Error
  [ -n "$(value System/Error)" ] || fail "no System/Error: $OUT"
  wait_until "the command's error line" log_has "Error Execute Command[TDBSyncCommand]: "
  [ "$(sql 'select ElmID, ElmIsActive from Elements')" = "7|1" ] || fail "Elements changed"
  pass "random bytes as a Sync buffer answer Error (\"$(value System/Error)\")"

  queue_capture 'e2e-template-of-a-stranger'
  wait_until "three red blinks" signals_are 3 3
  [ "$(sql 'select count(*) from AttcItems')" = 1 ] || fail "a stranger's touch added a row"
  last_id_is 1 || fail "ReadLastAttc after a stranger's touch: $OUT"
  pass "an unknown finger blinks red and adds no row"

  # A second program on the same port cannot start (its data, reader and log folders its own).
  mkdir -p "$work/taken/reader" "$work/taken/logs"
  VANTREL_ZKFP_SIM="$work/taken/reader" LOGS_DIRECTORY="$work/taken/logs" timeout "$WAIT" "$vantrel" \
    --port "$PORT" --bind 127.0.0.1 --data "$work/taken/data" --resource "$work/resource" \
    --reader "$reader" >"$work/taken.out" 2>"$work/taken.err"
  STATUS=$?
  [ "$STATUS" != 124 ] || fail "the program on a taken port did not end"
  [ "$STATUS" != 0 ] || fail "the program on a taken port ended with 0"
  LOGS_DIRECTORY="$work/taken/logs" wait_until "the bind error" \
    log_has "Start failed: Bind fail [98] Address already in use on port $PORT"
  pass "a taken port ends the program with $STATUS"

  local before after
  before=$(server_id) || fail "no server ID"
  kill -HUP "$service"
  wait_until "the stop of the reload" log_has "TkxCommandListener: DropConnections"
  wait_until "a new server ID" eval 'after=$(server_id) && [ "$after" != "$before" ]'
  last_id_is 1 || fail "ReadLastAttc after SIGHUP: $OUT"
  [ "$(calls ZKFPM_Init)" = 1 ] && [ "$(calls ZKFPM_OpenDevice)" = 1 ] ||
    fail "the reader was not opened once: $(cat "$work/reader/calls.log" | grep -v AcquireFingerprint)"
  pass "SIGHUP gives a new server ID ($before -> $after); the reader opened once"

  kill -TERM "$service"
  wait_exit "$service"
  [ "$STATUS" = 0 ] || fail "SIGTERM ended the program with $STATUS"
  wait_until "the stop's line" eval '[ "$(log_count "TkxCommandListener: DropConnections")" = 2 ]'
  pass "SIGTERM ends with 0 and DropConnections in the file log"

  check_privacy
}

# ---- killed-sync --------------------------------------------------------------------------------

# A Sync of `count` new people with a template each, and the fixture's person renamed, as the
# UTF-16LE KRN text the service reads.
big_sync() {
  awk -v n="$1" -v q="'" 'BEGIN {
    print "TwynData {"; print "  Elements =  { "; print "    Objects = {"
    printf "      TwynElement {\n        ID = 7;\n        Code = %sE7%s;\n        Name = %sRenamed%s;\n        Barcode = %s7000%s;\n      }\n", q, q, q, q, q, q
    for (i = 1; i <= n; i++)
      printf "      TwynElement {\n        ID = %d;\n        Code = %sW%d%s;\n        Name = %sWorker%06d%s;\n        Barcode = %sB%06d%s;\n      }\n", 1000 + i, q, i, q, q, i, q, q, i, q
    print "    }"; print "  }"; print "  Fingers =  { "; print "    Objects = {"
    for (i = 1; i <= n; i++)
      printf "      TwynFinger {\n        Element = %d;\n        Finger = 1;\n        FMD = %sVGVtcGxhdGUtb2Ytd29ya2VyLQ%06d%s;\n      }\n", 1000 + i, q, i, q
    print "    }"; print "  }"; print "  AttcItems =  { "; print "  }"; print "}"
  }' | iconv -f UTF-8 -t UTF-16LE
}

# The first byte of the database's journal in hexadecimal, empty when there is none.
journal_mark() { od -An -tx1 -N1 "$db-journal" 2>/dev/null | tr -d ' '; }
# A Sync under way with changed pages in the database file: the journal is valid and the file has
# grown.
mid_sync() { [ "$(journal_mark)" = d9 ] && [ "$(stat -c %s "$db")" -gt "$before_size" ]; }

case_killed_sync() {
  serve_with_ali service
  queue_capture 'e2e-template-of-person-7'
  wait_until "the second touch's row" last_id_is 2
  sql .dump >"$work/before.sql"
  cp "$db" "$work/before.db3"
  before_size=$(stat -c %s "$db")
  big_sync 40000 >"$work/big.krn"

  # The Sync's first write creates the rollback journal, whose header SQLite marks valid (its first
  # byte 0xd9) once the journal is synced, before it writes the first changed page into the
  # database file; the journal goes at the commit. The Sync's changes (some 5 MB) outgrow SQLite's
  # page cache, so pages are written into the file long before the commit. The process is stopped
  # once the journal is valid and the file has grown, and killed when, with it stopped, that still
  # holds: the database file then holds part of the Sync and the journal what it replaced (a hot
  # journal, which the next opener plays back). Should the Sync end
  # between the two (a tiny window against a transaction of 80,000 statements), the database is
  # put back and the run repeated.
  local attempt killed=""
  for attempt in 1 2 3 4 5; do
    local service=$PID end=$((SECONDS + WAIT))
    timeout "$WAIT" "$datacmd" --port "$PORT" --krn "$work/big.krn" Sync >"$work/big-sync.out" 2>&1 &
    local client=$!
    pids+=("$client")
    # Stepped: whenever the journal is valid the process is stopped and looked at while it stands
    # still; until the file has grown it goes on again. On a busy machine the time between a look
    # and a stop can outlast what is left of the Sync, which a look at a running process races.
    until [ -n "$killed" ]; do
      ((SECONDS < end)) || fail "the Sync's journal never showed"
      kill -0 "$client" 2>/dev/null || break
      [ "$(journal_mark)" = d9 ] || continue
      kill -STOP "$service"
      until [ "$(state "$service")" = T ]; do
        ((SECONDS < end)) || fail "the process did not stop"
      done
      if mid_sync; then
        kill -KILL "$service"
        wait "$service" 2>/dev/null
        killed=yes
      else
        kill -CONT "$service"
      fi
    done
    if [ -z "$killed" ]; then
      kill -KILL "$service"
      wait "$service" 2>/dev/null
      echo "the Sync ended before the process stopped; again"
      cp "$work/before.db3" "$db"
      rm -f "$db-journal"
    fi
    wait "$client" 2>/dev/null
    [ -n "$killed" ] && break
    start_serving "service-$attempt" --data "$data"
  done
  [ -n "$killed" ] || fail "the Sync ended before the process could be stopped, five times"
  grep -q '^Name: OK$' "$work/big-sync.out" && fail "the killed Sync was answered OK"
  pass "the process killed with the Sync's transaction open"

  [ "$(sql 'pragma integrity_check')" = ok ] || fail "integrity check: $(sql 'pragma integrity_check')"
  sql .dump >"$work/after.sql"
  cmp -s "$work/before.sql" "$work/after.sql" ||
    fail "the database changed: $(diff "$work/before.sql" "$work/after.sql" | head -20)"
  [ ! -e "$db-journal" ] || fail "the journal is still there"
  pass "the database holds exactly the rows it held before the Sync"

  local oks
  oks=$(log_count "   ....... OK")
  start_serving service-again --data "$data"
  local service=$PID
  ask ReadLastAttc
  expect_reply OK "Data/ID=2" "Data/Name=Ali"
  [ "$(log_count "   ....... OK")" = $((oks + 1)) ] || fail "the next start's set-up is not OK"
  ! log_has " Rebuild" || fail "the next start rebuilt the database"
  ask --krn "$sync_ali" Sync
  expect_reply OK
  kill -TERM "$service"
  wait_exit "$service"
  [ "$STATUS" = 0 ] || fail "SIGTERM ended the program with $STATUS"
  pass "the next start opens the database cleanly and syncs"

  check_privacy Renamed 7000 Worker000001 B000001 VGVtcGxhdGUtb2Ytd29ya2VyLQ000001
}

# ---- read-only ----------------------------------------------------------------------------------

# Makes the data folder read-only for the program started next (launch): a read-only bind mount
# in a mount namespace of its own when that is allowed (it holds for root too); else, for an
# ordinary user, the modes; else (root without mounts) the modes with the program run as nobody.
# VANTREL_E2E_NO_MOUNT=1 leaves the mount out (to try the other ways).
read_only_launch() {
  local folder=$1
  mkdir -p "$work/probe"
  if [ -z "${VANTREL_E2E_NO_MOUNT:-}" ] && unshare -m sh -c 'mount --bind -o ro "$0" "$0" && ! touch "$0/x" 2>/dev/null' "$work/probe" 2>/dev/null; then
    launch=(unshare -m sh -c 'mount --bind -o ro "$0" "$0" && exec "$@"' "$folder")
    echo "read-only: a read-only bind mount of the data folder"
    return 0
  fi
  chmod 0555 "$folder"
  [ ! -e "$folder/wyn.db3" ] || chmod 0444 "$folder/wyn.db3"
  if [ "$(id -u)" != 0 ]; then
    ! touch "$folder/x" 2>/dev/null || { echo "SKIPPED: the data folder stays writable after chmod"; exit 77; }
    echo "read-only: the folder's and the file's modes"
    return 0
  fi
  local nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  command -v setpriv >/dev/null && "${nobody[@]}" true 2>/dev/null ||
    { echo "SKIPPED: neither a read-only mount nor another user is available to make the data folder read-only"; exit 77; }
  chmod 0755 "$work"
  chown -R 65534:65534 "$work/reader" "$LOGS_DIRECTORY"
  "${nobody[@]}" test -w "$work/reader" ||
    { echo "SKIPPED: the temporary folder $work is out of reach of the user nobody"; exit 77; }
  if ! "${nobody[@]}" test -x "$vantrel" -a -r "$reader"; then
    # The build tree is out of the user's reach: copies of the program and the reader library.
    mkdir -p "$work/bin"
    cp "$vantrel" "$reader" "$work/bin/"
    chmod 0755 "$work/bin" "$work/bin"/*
    vantrel="$work/bin/$(basename "$vantrel")"
    reader="$work/bin/$(basename "$reader")"
  fi
  ! "${nobody[@]}" touch "$folder/x" 2>/dev/null || { echo "SKIPPED: the data folder stays writable for nobody"; exit 77; }
  launch=("${nobody[@]}")
  echo "read-only: the folder's and the file's modes, the program run as nobody"
}

case_read_only() {
  serve_with_ali service
  kill -TERM "$PID"
  wait_exit "$PID"
  [ "$STATUS" = 0 ] || fail "SIGTERM ended the program with $STATUS"
  sql .dump >"$work/before.sql"
  # The read-only run logs into a folder of its own.
  mkdir "$work/logs-ro"
  LOGS_DIRECTORY="$work/logs-ro"
  read_only_launch "$data"

  start_serving service-ro --data "$data"
  local service=$PID
  ask ReadLastAttc
  expect_reply OK "Data/ID=1" "Data/Name=Ali" "Data/Barcode=0007"
  ask --inflate ReadAttc
  expect_reply OK "System/BufferCompressed=True"
  [ "$(grep -c '^ *TwynAttcItem {$' <<<"$OUT")" = 1 ] || fail "ReadAttc holds not one row: $OUT"
  pass "reads answer as before"

  ask --krn "$sync_ali" Sync
  [ "$RC" = 1 ] || fail "Sync on a read-only database: $OUT"
  expect_reply Error
  grep -qi 'readonly\|read-only\|read only' <<<"$(value System/Error)" || fail "Sync error without the reason: $OUT"
  pass "Sync answers Error: $(value System/Error)"

  local green red
  green=$(signal_count 102)
  red=$(signal_count 103)
  queue_capture 'e2e-template-of-person-7'
  wait_until "three red blinks" signals_are "$green" $((red + 3))
  wait_until "the touch's error line" log_has "Check ..... Error: "
  last_id_is 1 || fail "ReadLastAttc after the touch: $OUT"
  pass "a touch is logged as an error and signalled red"

  alive "$service" || fail "the program ended"
  kill -TERM "$service"
  wait_exit "$service"
  [ "$STATUS" = 0 ] || fail "SIGTERM ended the program with $STATUS"
  launch=()
  sqlite3 -batch -readonly "$db" .dump >"$work/after.sql"
  cmp -s "$work/before.sql" "$work/after.sql" || fail "the database changed"
  pass "the program ends with 0; the database is unchanged"

  check_privacy

  # A first start on an empty read-only folder: the database cannot be made, the service is not
  # ready and says so, and goes on answering.
  mkdir -p "$work/data-empty" "$work/logs-empty"
  LOGS_DIRECTORY="$work/logs-empty"
  read_only_launch "$work/data-empty"
  start_serving service-empty --data "$work/data-empty"
  service=$PID
  ask ReadLastAttc
  expect_reply OK "Data/ID=0"
  wait_until "the set-up's error" log_has " ..... Error: "
  ask ReadAttc
  expect_reply Error "System/Error=Database is not ready"
  ask --krn "$sync_ali" Sync
  expect_reply Error "System/Error=Database is not ready"
  green=$(signal_count 102)
  red=$(signal_count 103)
  queue_capture 'e2e-template-of-person-7'
  wait_until "three red blinks" signals_are "$green" $((red + 3))
  kill -TERM "$service"
  wait_exit "$service"
  [ "$STATUS" = 0 ] || fail "SIGTERM ended the program with $STATUS"
  launch=()
  [ ! -e "$work/data-empty/wyn.db3" ] || fail "a database was made in the read-only folder"
  pass "a first start on a read-only folder: not ready, ReadAttc and Sync answer Error, touches red, exit 0"
  check_privacy

  LOGS_DIRECTORY="$work/logs"
  check_privacy
}

case "$case_name" in
  main) case_main ;;
  killed-sync) case_killed_sync ;;
  read-only) case_read_only ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASSED: $case_name"
