#!/usr/bin/env bash
# Bash twin of native.ps1 (the shell's tests run it through their powershell stand-in; it also
# serves a Linux development runtime):
#   native.sh status|restart|stop -DataDir <folder>
# The stack's programs lie in "vendor" beside this script: orvella-server.exe (the server),
# go2rtc (the media server) and, when present, pgsql/, redis/ and minio (otherwise the database,
# cache and object store named in the data folder's .env are outside services). Ports and the
# server's configuration come from the data folder's .env (ensure-env.sh writes it).
#   status   one JSON object: for each component {"listening": true|false, "port": N}
#   restart  stops every program, then starts them; exit 0 once the server and the media server
#            listen; the programs outlive this script
#   stop     stops every program this runtime started and waits for its ports; exit 0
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
if [ -z "$data" ]; then echo "native: -DataDir is required" >&2; exit 2; fi
if [ ! -f "$data/.env" ]; then echo "native: $data/.env is missing (run ensure-env)" >&2; exit 2; fi
set -a
# shellcheck disable=SC1091
. "$data/.env"
set +a
run="$data/run"
logs="$data/logs"
mkdir -p "$run" "$logs"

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
  wait_port "$ORVELLA_API_PORT" 10 down
  wait_port "$ORVELLA_MEDIA_PORT" 10 down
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
    if [ -x "$vendor/pgsql/bin/pg_ctl" ]; then
      if [ ! -f "$data/postgres/PG_VERSION" ]; then
        echo "initialising PostgreSQL in $data/postgres"
        "$vendor/pgsql/bin/initdb" -D "$data/postgres" -U postgres -A trust >>"$logs/postgres.log" 2>&1 ||
          { echo "initdb failed (see logs/postgres.log)" >&2; rm -f "$data/native.stack.lock"; exit 1; }
      fi
      "$vendor/pgsql/bin/pg_ctl" -D "$data/postgres" -o "-p $ORVELLA_PG_PORT -k $run" -l "$logs/postgres.log" start >/dev/null
    fi
    if [ -x "$vendor/redis/redis-server" ]; then
      start_program redis "$vendor/redis/redis-server" --port "$ORVELLA_REDIS_PORT" --dir "$data/redis"
    fi
    if [ -x "$vendor/minio" ]; then
      start_program minio "$vendor/minio" server "$data/minio" --address "127.0.0.1:$ORVELLA_S3_PORT"
    fi
    if [ -x "$vendor/go2rtc" ]; then
      echo "starting go2rtc on $ORVELLA_MEDIA_PORT"
      start_program go2rtc "$vendor/go2rtc" -config "$data/go2rtc.yaml"
    fi
    echo "starting orvella-server on $ORVELLA_API_PORT"
    start_program orvella-server "$vendor/orvella-server.exe" -config "${ORVELLA_SERVER_CONFIG:-$data/config.yaml}"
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
      echo "orvella-server exited immediately or is not listening on $ORVELLA_API_PORT (see logs/orvella-server.log)" >&2
      tail -n 5 "$logs/orvella-server.log" >&2 2>/dev/null
      rm -f "$data/native.stack.lock"
      exit 1
    fi
    echo "orvella-server listening"
    rm -f "$data/native.stack.lock"
    ;;
  stop)
    touch "$data/native.stack.lock"
    stop_programs
    if [ -x "$vendor/pgsql/bin/pg_ctl" ] && [ -f "$data/postgres/postmaster.pid" ]; then
      "$vendor/pgsql/bin/pg_ctl" -D "$data/postgres" -m fast stop >/dev/null 2>&1
    fi
    echo "stack stopped"
    rm -f "$data/native.stack.lock"
    ;;
  *)
    echo "usage: native.sh status|restart|stop -DataDir <folder>" >&2
    exit 2
    ;;
esac
exit 0
