#!/usr/bin/env bash
# HTTP benchmark: wrk against GET /api/v1/info on a freshly started server over the local stack.
#   bash bench/http_info.sh [duration, default 10s] [connections, default 64]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DURATION="${1:-10s}"
CONNS="${2:-64}"
bash "$ROOT/scripts/services.sh" start >/dev/null
eval "$(bash "$ROOT/scripts/services.sh" env)"
BIN="${ORVELLA_SERVER_BIN:-$ROOT/build/orvella-server}"
PG="${ORVELLA_TEST_PG_URL%%\?*}"
PG_BASE="${PG%/*}"
psql "$ORVELLA_TEST_PG_URL" -q -c "DROP DATABASE IF EXISTS orvella_bench WITH (FORCE)" -c "CREATE DATABASE orvella_bench"
PORT=18981
WORK="$(mktemp -d)"
trap 'kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT
cat >"$WORK/config.yaml" <<YAML
server:
  addr: "127.0.0.1:$PORT"
postgres:
  url: "$PG_BASE/orvella_bench?sslmode=disable"
redis:
  addr: "$ORVELLA_TEST_REDIS_ADDR"
minio:
  endpoint: "$ORVELLA_TEST_S3_ENDPOINT"
  access_key: "$ORVELLA_TEST_S3_ACCESS_KEY"
  secret_key: "$ORVELLA_TEST_S3_SECRET_KEY"
  buckets: ["bench-videos"]
migrations:
  dir: "$ROOT/deploy/migrations"
auth:
  jwt_secret: "bench-secret-not-for-production"
YAML
"$BIN" -config "$WORK/config.yaml" 2>"$WORK/server.log" &
PID=$!
for _ in $(seq 1 200); do
  curl -sf "http://127.0.0.1:$PORT/api/v1/info" >/dev/null && break
  sleep 0.05
done
wrk -t2 -c"$CONNS" -d"$DURATION" --latency "http://127.0.0.1:$PORT/api/v1/info"
