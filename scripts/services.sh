#!/usr/bin/env bash
# Local stack: PostgreSQL 15, Redis and an S3 server (s3rver) on loopback, data under .state/.
#   scripts/services.sh start|stop|status|env|check
# Ports: ORVELLA_PG_PORT (5434), ORVELLA_REDIS_PORT (6381), ORVELLA_S3_PORT (9010).
# The S3 port is a verifying front (scripts/s3proxy.py: AWS Signature Version 4 as botocore
# computes it, for ORVELLA_S3_REGION, us-east-1 by default); s3rver itself, which checks no
# signature, listens behind it on ORVELLA_S3_BACKEND_PORT (the S3 port + 10000).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
STATE="${ORVELLA_STATE_DIR:-$ROOT/.state}"
PG_PORT="${ORVELLA_PG_PORT:-5434}"
REDIS_PORT="${ORVELLA_REDIS_PORT:-6381}"
S3_PORT="${ORVELLA_S3_PORT:-9010}"
S3_BACKEND_PORT="${ORVELLA_S3_BACKEND_PORT:-$((S3_PORT + 10000))}"
S3_REGION="${ORVELLA_S3_REGION:-us-east-1}"
PG_BIN="/usr/lib/postgresql/15/bin"
LOGS="$STATE/logs"
PG_DATA="$STATE/postgres"
PG_LOG="$LOGS/postgres.log"
# PostgreSQL runs as its own user, which may not reach a checkout under a private home folder;
# its data then lives in a folder of its own named after the checkout.
if [ "$(id -u)" = 0 ] && ! runuser -u postgres -- test -x "$(dirname "$STATE")" 2>/dev/null; then
  PG_DATA="/var/lib/orvella-dev/$(echo "$STATE" | md5sum | cut -c1-12)/postgres"
  PG_LOG="$(dirname "$PG_DATA")/postgres.log"
fi

as_postgres() {
  if [ "$(id -u)" = 0 ]; then
    (cd / && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

wait_for() {  # name, tries, command...
  local name=$1 tries=$2
  shift 2
  for _ in $(seq 1 "$tries"); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  echo "services: $name did not come up; see $LOGS" >&2
  return 1
}

pg_ready() { "$PG_BIN/pg_isready" -q -h 127.0.0.1 -p "$PG_PORT"; }
redis_ready() { [ "$(redis-cli -h 127.0.0.1 -p "$REDIS_PORT" ping 2>/dev/null)" = PONG ]; }
s3_ready() { curl -s -o /dev/null "http://127.0.0.1:$S3_PORT/"; }
s3rver_ready() { curl -s -o /dev/null "http://127.0.0.1:$S3_BACKEND_PORT/"; }
alive() { [ -s "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Whether every port is free or held by this state folder's own service: start reuses whatever
# answers on a port, so a caller that must not touch another stack checks first.
check_own() {
  local bad=0 pm=""
  if port_taken "$PG_PORT"; then
    [ -s "$PG_DATA/postmaster.pid" ] && pm="$(head -1 "$PG_DATA/postmaster.pid")"
    if [ -z "$pm" ] || ! kill -0 "$pm" 2>/dev/null || [ "$(sed -n 4p "$PG_DATA/postmaster.pid")" != "$PG_PORT" ]; then
      echo "services: port $PG_PORT is held by a PostgreSQL not of $STATE" >&2
      bad=1
    fi
  fi
  if port_taken "$REDIS_PORT" && { ! alive "$STATE/redis.pid" ||
    [ "$(redis-cli -h 127.0.0.1 -p "$REDIS_PORT" info server 2>/dev/null | tr -d '\r' |
      sed -n 's/^process_id://p')" != "$(cat "$STATE/redis.pid")" ]; }; then
    echo "services: port $REDIS_PORT is held by a Redis not of $STATE" >&2
    bad=1
  fi
  if port_taken "$S3_PORT" && ! alive "$STATE/s3proxy.pid"; then
    echo "services: port $S3_PORT is held by a process not of $STATE" >&2
    bad=1
  fi
  if port_taken "$S3_BACKEND_PORT" && ! alive "$STATE/s3rver.pid"; then
    echo "services: port $S3_BACKEND_PORT is held by a process not of $STATE" >&2
    bad=1
  fi
  return "$bad"
}

start_pg() {
  if pg_ready; then return 0; fi
  mkdir -p "$STATE" "$LOGS" "$(dirname "$PG_DATA")"
  if [ "$(id -u)" = 0 ]; then chown postgres "$(dirname "$PG_DATA")" "$LOGS"; fi
  touch "$PG_LOG"
  if [ "$(id -u)" = 0 ]; then chown postgres "$PG_LOG"; fi
  if [ ! -s "$PG_DATA/PG_VERSION" ]; then
    mkdir -p "$PG_DATA"
    if [ "$(id -u)" = 0 ]; then chown postgres "$PG_DATA"; fi
    # Local development and test cluster: loopback only, trust authentication.
    as_postgres "$PG_BIN/initdb" -D "$PG_DATA" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$LOGS/initdb.log" 2>&1 ||
      { cat "$LOGS/initdb.log" >&2; return 1; }
  fi
  as_postgres "$PG_BIN/pg_ctl" -D "$PG_DATA" -l "$PG_LOG" -w -t 60 \
    -o "-p $PG_PORT -k /tmp -c listen_addresses=127.0.0.1 -c max_connections=400 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c shared_buffers=256MB" \
    start >/dev/null
  wait_for postgres 150 pg_ready
}

start_redis() {
  if redis_ready; then return 0; fi
  mkdir -p "$STATE/redis" "$LOGS"
  redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --daemonize yes --dir "$STATE/redis" \
    --save "" --appendonly no --pidfile "$STATE/redis.pid" --logfile "$LOGS/redis.log"
  wait_for redis 100 redis_ready
}

start_s3() {
  local bin="$ROOT/tools/node_modules/.bin/s3rver"
  if [ ! -x "$bin" ]; then
    echo "services: s3rver missing; run scripts/deps.sh" >&2
    return 1
  fi
  mkdir -p "$STATE/s3" "$LOGS"
  if ! alive "$STATE/s3proxy.pid" && s3_ready && alive "$STATE/s3rver.pid"; then
    # An s3rver started before the front existed still holds the S3 port.
    kill "$(cat "$STATE/s3rver.pid")" 2>/dev/null || true
    rm -f "$STATE/s3rver.pid"
    for _ in $(seq 1 50); do s3_ready || break; sleep 0.1; done
  fi
  if ! s3rver_ready; then
    nohup "$bin" --directory "$STATE/s3" --address 127.0.0.1 --port "$S3_BACKEND_PORT" --silent \
      >"$LOGS/s3rver.log" 2>&1 &
    echo $! >"$STATE/s3rver.pid"
    wait_for s3rver 150 s3rver_ready
  fi
  if alive "$STATE/s3proxy.pid" && s3_ready; then return 0; fi
  if [ ! -e /usr/lib/python3/dist-packages/botocore/auth.py ]; then
    echo "services: python3-botocore missing; run scripts/deps.sh" >&2
    return 1
  fi
  nohup /usr/bin/python3 "$ROOT/scripts/s3proxy.py" --listen "127.0.0.1:$S3_PORT" \
    --upstream "127.0.0.1:$S3_BACKEND_PORT" --region "$S3_REGION" --workers 2 \
    >"$LOGS/s3proxy.log" 2>&1 &
  echo $! >"$STATE/s3proxy.pid"
  wait_for s3 150 s3_ready
}

stop_all() {
  if [ -s "$PG_DATA/PG_VERSION" ] && pg_ready; then
    as_postgres "$PG_BIN/pg_ctl" -D "$PG_DATA" -m fast -w stop >/dev/null || true
  fi
  if redis_ready; then redis-cli -h 127.0.0.1 -p "$REDIS_PORT" shutdown nosave >/dev/null 2>&1 || true; fi
  local f
  for f in "$STATE/s3proxy.pid" "$STATE/s3rver.pid"; do
    if [ -s "$f" ]; then
      kill "$(cat "$f")" 2>/dev/null || true
      rm -f "$f"
    fi
  done
}

print_env() {
  cat <<EOF
export ORVELLA_TEST_PG_URL="postgresql://postgres@127.0.0.1:$PG_PORT/postgres?sslmode=disable"
export ORVELLA_TEST_REDIS_ADDR="127.0.0.1:$REDIS_PORT"
export ORVELLA_TEST_S3_ENDPOINT="127.0.0.1:$S3_PORT"
export ORVELLA_TEST_S3_ACCESS_KEY="S3RVER"
export ORVELLA_TEST_S3_SECRET_KEY="S3RVER"
export ORVELLA_TEST_S3_UPSTREAM="127.0.0.1:$S3_BACKEND_PORT"
export ORVELLA_TEST_S3_PROXY="$ROOT/scripts/s3proxy.py"
EOF
}

case "${1:-}" in
  start)
    start_pg
    start_redis
    start_s3
    echo "services: postgres :$PG_PORT, redis :$REDIS_PORT, s3 :$S3_PORT (s3rver :$S3_BACKEND_PORT)"
    ;;
  stop) stop_all ;;
  status)
    pg_ready && echo "postgres up" || echo "postgres down"
    redis_ready && echo "redis up" || echo "redis down"
    s3_ready && echo "s3 up" || echo "s3 down"
    s3rver_ready && echo "s3rver up" || echo "s3rver down"
    ;;
  env) print_env ;;
  check) check_own ;;
  *)
    echo "usage: $0 start|stop|status|env|check" >&2
    exit 2
    ;;
esac
