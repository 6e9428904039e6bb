#!/usr/bin/env bash
# Runs a command beside a throw-away Firebird 3 server: fb_server.sh <command> [args...]
# The packaged configuration and security database are copied to a temporary folder; the server
# listens on 127.0.0.1 only, on a free port, and its SYSDBA password is set for this run in the
# copy of the security database (isql-fb, embedded). Database files go to a folder that both the
# server and the command reach. The command gets
#   VANTREL_FB_HOST, VANTREL_FB_PORT, VANTREL_FB_USER, VANTREL_FB_PASSWORD, VANTREL_FB_DATA
#   (the folder for database files), VANTREL_FB_SERVER_PID (the server's process, for tests that
#   lose the connection on purpose) and FIREBIRD (the copied root, so the client reads the same
#   configuration)
# and its exit code is the script's. The server is always stopped and the folder removed.
# Exit 77 (skip) when firebird3.0-server is not installed; a server that cannot start fails (exit 1).
set -euo pipefail
server=${VANTREL_FB_SERVER:-/usr/sbin/firebird}  # another path only to try the skip
root_src=/usr/lib/x86_64-linux-gnu/firebird/3.0
secdb_src=/var/lib/firebird/3.0/system/security3.fdb
if [ ! -x "$server" ] || [ ! -d "$root_src" ] || [ ! -f "$secdb_src" ]; then
  echo "SKIPPED: firebird3.0-server is not installed"
  exit 77
fi
isql=$(command -v isql-fb || true)
[ -n "$isql" ] || { echo "fb_server.sh: isql-fb (firebird3.0-utils) is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/vantrel-fb.XXXXXX)
chmod 0755 "$work"
pid=
stop() {
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# The root: the packaged files as links, the configuration files as copies of our own.
root=$work/root
mkdir -p "$root" "$work/lock" "$work/tmp" "$work/data"
for entry in "$root_src"/*; do
  name=$(basename "$entry")
  case "$name" in
    firebird.conf | databases.conf | plugins.conf | fbtrace.conf) cp -L "$entry" "$root/$name" ;;
    *) ln -s "$(readlink -f "$entry")" "$root/$name" ;;
  esac
done
cp "$secdb_src" "$work/security3.fdb"
chmod 0600 "$work/security3.fdb"
chmod 0777 "$work/data"  # the server and the tests both create, rename and drop files here

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

write_conf() {  # write_conf <port>
  {
    grep -v -E '^\s*(RemoteBindAddress|RemoteServicePort|UdfAccess)\s*=' "$root_src/firebird.conf" || true
    printf '\nRemoteBindAddress = 127.0.0.1\nRemoteServicePort = %s\nUdfAccess = None\n' "$1"
    printf 'DatabaseAccess = Full\nIpcName = vantrel_fb_%s\n' "$(basename "$work")"
    printf 'SecurityDatabase = %s\n' "$work/security3.fdb"
  } >"$root/firebird.conf"
  printf 'security.db = %s\n' "$work/security3.fdb" >"$root/databases.conf"
}

export FIREBIRD=$root FIREBIRD_LOCK=$work/lock FIREBIRD_TMP=$work/tmp
user=SYSDBA
password=$(python3 -c 'import secrets; print(secrets.token_hex(8))')
write_conf 3050
# The password of this run, set in the copy of the security database (embedded, no server yet).
if ! printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$password" |
  "$isql" -q -user SYSDBA "$work/security3.fdb" >"$work/isql.log" 2>&1; then
  cat "$work/isql.log" >&2
  echo "fb_server.sh: the SYSDBA password could not be set" >&2
  exit 1
fi
if grep -q -i "error\|failed" "$work/isql.log"; then
  cat "$work/isql.log" >&2
  echo "fb_server.sh: the SYSDBA password could not be set" >&2
  exit 1
fi

started=
for attempt in 1 2 3; do
  port=$(free_port)
  write_conf "$port"
  "$server" -e "$root" -el "$work/lock" -p "$port" >"$work/server.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.2); sys.exit(s.connect_ex(('127.0.0.1',$port)))" 2>/dev/null; then
      started=1
      break
    fi
    sleep 0.1
  done
  [ -z "$started" ] || break
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
done
if [ -z "$started" ]; then
  cat "$work/server.log" >&2 || true
  echo "fb_server.sh: the server did not start" >&2
  exit 1
fi

export VANTREL_FB_HOST=127.0.0.1 VANTREL_FB_PORT=$port VANTREL_FB_USER=$user VANTREL_FB_PASSWORD=$password
export VANTREL_FB_DATA=$work/data VANTREL_FB_SERVER_PID=$pid
set +e
"$@"
rc=$?
set -e
exit $rc
