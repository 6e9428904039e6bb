#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL 15 server: pg_server.sh <command> [args...]
# The server lives in a temporary folder (initdb as the postgres user when run as root), listens
# on 127.0.0.1 only on a free port, takes scram-sha-256 logins with the password from a 0600 file
# and TLS with a certificate signed by a throw-away CA (openssl). The command gets
#   VANTREL_PG_HOST, VANTREL_PG_PORT, VANTREL_PG_USER, VANTREL_PG_PASSWORD, VANTREL_PG_CA
# and its exit code is the script's. The server is always stopped and the folder removed.
# Exit 77 (skip) when postgresql-15 is not installed; a server that cannot start fails (exit 1).
set -euo pipefail
bin=${VANTREL_PG_BIN:-/usr/lib/postgresql/15/bin}  # another folder only to try the skip
if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "SKIPPED: postgresql-15 is not installed"
  exit 77
fi
command -v openssl >/dev/null || { echo "pg_server.sh: openssl is missing" >&2; exit 1; }

as_owner=()
work=$(mktemp -d /tmp/vantrel-pg.XXXXXX)
chmod 0755 "$work"
if [ "$(id -u)" -eq 0 ]; then
  as_owner=(runuser -u postgres --)
  chown postgres: "$work"
fi
run() { "${as_owner[@]}" "$@"; }

data=$work/data
log=$work/server.log
stop() {
  run "$bin/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

user=vantrel_test
password=$(openssl rand -hex 16)"'q b"  # a quote and a blank: the keyword arrays must carry them
pwfile=$work/pw
(umask 077 && printf '%s\n' "$password" >"$pwfile")
[ ${#as_owner[@]} -eq 0 ] || chown postgres: "$pwfile"

if ! run "$bin/initdb" -D "$data" -U "$user" --pwfile="$pwfile" --auth=scram-sha-256 -E UTF8 \
  --locale=C >"$work/initdb.log" 2>&1; then
  cat "$work/initdb.log" >&2
  echo "pg_server.sh: initdb failed" >&2
  exit 1
fi

# The throw-away CA and the server's certificate for 127.0.0.1 / localhost.
tls=$work/tls
mkdir "$tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Vantrel test CA" \
  -keyout "$tls/ca.key" -out "$tls/ca.crt" >/dev/null 2>&1
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" -keyout "$data/server.key" \
  -out "$tls/server.csr" >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$tls/ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
  -extfile "$tls/ext" -out "$data/server.crt" >/dev/null 2>&1
chmod 0600 "$data/server.key"
[ ${#as_owner[@]} -eq 0 ] || chown postgres: "$data/server.key" "$data/server.crt"
chmod 0644 "$tls/ca.crt"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

started=
for attempt in 1 2 3; do
  port=$(free_port)
  if run "$bin/pg_ctl" -D "$data" -l "$log" -w -t 30 \
    -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$work -c ssl=on -c fsync=off -c max_connections=40" \
    start >/dev/null 2>&1; then
    started=1
    break
  fi
done
if [ -z "$started" ]; then
  cat "$log" >&2 || true
  echo "pg_server.sh: the server did not start" >&2
  exit 1
fi

export VANTREL_PG_HOST=127.0.0.1 VANTREL_PG_PORT=$port VANTREL_PG_USER=$user
export VANTREL_PG_PASSWORD=$password VANTREL_PG_CA=$tls/ca.crt
set +e
"$@"
rc=$?
set -e
exit $rc
