#!/usr/bin/env bash
# Bash twin of native.ps1 (the shell's tests run it through their powershell stand-in; it also
# serves a Linux development runtime):
#   native.sh status|restart|stop -DataDir <folder>
# The stack's programs lie in "vendor" beside this script: orvella-server.exe (the server),
# go2rtc (the media server) and, when present, pgsql/bin (PostgreSQL), redis/redis-server and
# minio (otherwise the database, cache and object store named in the data folder's .env are
# outside services). Ports and the server's configuration come from the data folder's .env
# (ensure-env.sh writes it); the database role, its password and the database are the ones the
# server configuration's postgres.url names.
#   status   one JSON object: for each component {"listening": true|false, "port": N}
#   restart  stops every program (PostgreSQL and the media server included), then starts them
#            (on a first boot after creating the database cluster, the role and the database);
#            exit 0 once the server listens; the programs outlive this script
#   stop     stops every program this runtime started and waits for its ports; exit 0
# On failure the last line of standard error says why.
set -uo pipefail
verb="${1:-}"
shift || true
data=""
while [ $# -gt 0 ]; do
  case "$1" in
    -DataDir) data="${2:-}"; shift 2 ;;
    *) shift ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
vendor="$here/vendor"
pgbin="$vendor/pgsql/bin"
if [ -z "$data" ]; then echo "native: -DataDir is required" >&2; exit 2; fi
if [ ! -f "$data/.env" ]; then echo "native: $data/.env is missing (run ensure-env)" >&2; exit 2; fi
set -a
# shellcheck disable=SC1091
. "$data/.env"
set +a
run="$data/run"
logs="$data/logs"
pgdata="$data/postgres"
config="${ORVELLA_SERVER_CONFIG:-$data/config.yaml}"
mkdir -p "$run" "$logs"

fail() {
  echo "$1" >&2
  rm -f "$data/native.stack.lock"
  exit 1
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_port() {  # port, seconds, up|down
  local i=0
  while [ "$i" -lt $(($2 * 10)) ]; do
    if [ "$3" = up ] && listening "$1"; then return 0; fi
    if [ "$3" = down ] && ! listening "$1"; then return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
component() {  # name port
  if listening "$2"; then printf '"%s":{"listening":true,"port":%s}' "$1" "$2"; else printf '"%s":{"listening":false,"port":%s}' "$1" "$2"; fi
}
start_program() {  # name, then the command
  local name="$1"
  shift
  (
    cd "$vendor" || exit 1
    setsid "$@" >>"$logs/$name.log" 2>&1 </dev/null &
    echo $! >"$run/$name.pid"
  )
}
stop_postgres() {
  if [ -x "$pgbin/pg_ctl" ] && [ -f "$pgdata/postmaster.pid" ]; then
    "$pgbin/pg_ctl" -D "$pgdata" -m fast -w stop >/dev/null 2>&1
  fi
}
stop_programs() {
  local f pid
  for f in "$run"/*.pid; do
    [ -f "$f" ] || continue
    pid="$(cat "$f")"
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null
    fi
    rm -f "$f"
  done
  stop_postgres
  wait_port "$ORVELLA_API_PORT" 10 down
  wait_port "$ORVELLA_MEDIA_PORT" 10 down
  if [ -x "$pgbin/pg_ctl" ]; then wait_port "$ORVELLA_PG_PORT" 10 down; fi
  if [ -x "$vendor/redis/redis-server" ]; then wait_port "$ORVELLA_REDIS_PORT" 10 down; fi
  if [ -x "$vendor/minio" ]; then wait_port "$ORVELLA_S3_PORT" 10 down; fi
}

# A text with its $NAME and ${NAME} references replaced by the environment's values (as the
# server reads its configuration).
expand_refs() {
  local s="$1" out="" name
  while [[ "$s" =~ ^([^$]*)\$(\{([A-Za-z_][A-Za-z0-9_]*)\}|([A-Za-z_][A-Za-z0-9_]*))(.*)$ ]]; do
    out+="${BASH_REMATCH[1]}"
    name="${BASH_REMATCH[3]:-${BASH_REMATCH[4]}}"
    out+="${!name:-}"
    s="${BASH_REMATCH[5]}"
  done
  printf '%s' "$out$s"
}
url_decode() { printf '%b' "${1//%/\\x}"; }
# pg_user, pg_password and pg_db from the configuration's postgres.url.
read_database() {
  local line url
  line="$(sed -n '/^postgres:/,/^[^[:space:]#]/{s/^[[:space:]]\{1,\}url:[[:space:]]*//p}' "$config" 2>/dev/null | head -n 1)"
  case "$line" in
    \"*) line="${line#\"}" && line="${line%%\"*}" ;;
    \'*) line="${line#\'}" && line="${line%%\'*}" ;;
    *) line="${line%%[[:space:]]#*}" && line="${line%"${line##*[![:space:]]}"}" ;;
  esac
  url="$(expand_refs "$line")"
  if ! [[ "$url" =~ ^postgres(ql)?://([^:@/]+):([^@/]*)@[^/]*/([^?]+) ]] || [ -z "${BASH_REMATCH[3]}" ]; then
    fail "postgres.url in $config names no role, password and database"
  fi
  pg_user="$(url_decode "${BASH_REMATCH[2]}")"
  pg_password="$(url_decode "${BASH_REMATCH[3]}")"
  pg_db="$(url_decode "${BASH_REMATCH[4]}")"
}
# The runtime's own PostgreSQL: the cluster (its superuser the configuration's role) on a first
# boot, the server, then the configuration's database when it is missing.
start_postgres() {
  read_database
  if [ ! -f "$pgdata/PG_VERSION" ]; then
    echo "initialising PostgreSQL in $pgdata"
    local pw="$run/pgpass.tmp" rc
    (umask 077 && printf '%s\n' "$pg_password" >"$pw")
    "$pgbin/initdb" -D "$pgdata" -U "$pg_user" --pwfile="$pw" -A scram-sha-256 -E UTF8 >>"$logs/postgres.log" 2>&1
    rc=$?
    rm -f "$pw"
    if [ "$rc" != 0 ] || [ ! -f "$pgdata/PG_VERSION" ]; then fail "initdb failed (see logs/postgres.log)"; fi
  fi
  "$pgbin/pg_ctl" -D "$pgdata" -o "-p $ORVELLA_PG_PORT -h 127.0.0.1 -k ''" -l "$logs/postgres.log" -w start >/dev/null ||
    fail "postgres did not start (see logs/postgres.log)"
  wait_port "$ORVELLA_PG_PORT" 60 up || fail "postgres not listening (see logs/postgres.log)"
  local found
  found="$(printf "SELECT 1 FROM pg_database WHERE datname = :'db';\n" |
    PGPASSWORD="$pg_password" "$pgbin/psql" -X -q -tA -h 127.0.0.1 -p "$ORVELLA_PG_PORT" -U "$pg_user" -d postgres \
      -v db="$pg_db" 2>>"$logs/postgres.log")" || fail "postgres refused the role $pg_user (see logs/postgres.log)"
  if [ "$found" != 1 ]; then
    echo "creating the database $pg_db"
    PGPASSWORD="$pg_password" "$pgbin/createdb" -h 127.0.0.1 -p "$ORVELLA_PG_PORT" -U "$pg_user" -O "$pg_user" -E UTF8 \
      -- "$pg_db" >>"$logs/postgres.log" 2>&1 || fail "createdb $pg_db failed (see logs/postgres.log)"
  fi
}

case "$verb" in
  status)
    printf '{%s,%s,%s,%s,%s,%s,%s}\n' "$(component postgres "$ORVELLA_PG_PORT")" \
      "$(component redis "$ORVELLA_REDIS_PORT")" "$(component minio "$ORVELLA_S3_PORT")" \
      "$(component api "$ORVELLA_API_PORT")" "$(component go2rtc "$ORVELLA_MEDIA_PORT")" \
      "$(component go2rtc_rtsp "$ORVELLA_RTSP_PORT")" "$(component go2rtc_webrtc "$ORVELLA_WEBRTC_PORT")"
    ;;
  restart)
    touch "$data/native.stack.lock"
    echo "stopping the stack"
    stop_programs
    started=()  # the ports of the programs started here, which the server needs listening
    if [ -x "$pgbin/pg_ctl" ]; then start_postgres; fi
    if [ -x "$vendor/redis/redis-server" ]; then
      start_program redis "$vendor/redis/redis-server" --port "$ORVELLA_REDIS_PORT" --bind 127.0.0.1 --dir "$data/redis"
      started+=(ORVELLA_REDIS_PORT)
    fi
    if [ -x "$vendor/minio" ]; then
      MINIO_ROOT_USER="${ORVELLA_S3_ACCESS_KEY:-}" MINIO_ROOT_PASSWORD="${ORVELLA_S3_SECRET_KEY:-}" \
        start_program minio "$vendor/minio" server "$data/minio" --address "127.0.0.1:$ORVELLA_S3_PORT" \
        --console-address "127.0.0.1:$ORVELLA_S3_CONSOLE_PORT"
      started+=(ORVELLA_S3_PORT)
    fi
    if [ -x "$vendor/go2rtc" ]; then
      echo "starting go2rtc on $ORVELLA_MEDIA_PORT"
      start_program go2rtc "$vendor/go2rtc" -config "$data/go2rtc.yaml"
      started+=(ORVELLA_MEDIA_PORT)
    fi
    # The server checks its database, cache and object store as it starts.
    for p in "${started[@]}"; do
      wait_port "${!p}" 60 up || fail "$p not listening (see logs)"
    done
    echo "starting orvella-server on $ORVELLA_API_PORT"
    start_program orvella-server "$vendor/orvella-server.exe" -config "$config"
    server_up() {  # the port listens, or the server is gone
      local i=0 pid
      pid="$(cat "$run/orvella-server.pid" 2>/dev/null)"
      while [ "$i" -lt 1200 ]; do
        listening "$ORVELLA_API_PORT" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
        i=$((i + 1))
      done
      return 1
    }
    if ! server_up; then
      tail -n 5 "$logs/orvella-server.log" >&2 2>/dev/null
      fail "orvella-server exited immediately or is not listening on $ORVELLA_API_PORT (see logs/orvella-server.log)"
    fi
    echo "orvella-server listening"
    rm -f "$data/native.stack.lock"
    ;;
  stop)
    touch "$data/native.stack.lock"
    stop_programs
    echo "stack stopped"
    rm -f "$data/native.stack.lock"
    ;;
  *)
    echo "usage: native.sh status|restart|stop -DataDir <folder>" >&2
    exit 2
    ;;
esac
exit 0
