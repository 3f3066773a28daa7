#!/usr/bin/env bash
# Runs the server on the local stack: install, build, start the services, write a local
# configuration (once) and start orvella-server on :8081.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/deps.sh
bash scripts/build.sh
bash scripts/services.sh start
PG_PORT="${ORVELLA_PG_PORT:-5434}"
REDIS_PORT="${ORVELLA_REDIS_PORT:-6381}"
S3_PORT="${ORVELLA_S3_PORT:-9010}"
psql "postgresql://postgres@127.0.0.1:$PG_PORT/postgres" -qAt \
  -c "SELECT 1 FROM pg_database WHERE datname = 'orvella'" | grep -q 1 ||
  psql "postgresql://postgres@127.0.0.1:$PG_PORT/postgres" -q -c "CREATE DATABASE orvella"
CONF="$ROOT/config.local.yaml"
if [ ! -f "$CONF" ]; then
  umask 077
  cat >"$CONF" <<YAML
# Local configuration written by scripts/dev.sh; secrets come from the environment below.
mode: school
server:
  addr: "127.0.0.1:${ORVELLA_API_PORT:-8081}"
postgres:
  url: "postgresql://postgres@127.0.0.1:$PG_PORT/orvella?sslmode=disable"
redis:
  addr: "127.0.0.1:$REDIS_PORT"
minio:
  endpoint: "127.0.0.1:$S3_PORT"
  access_key: "\${ORVELLA_S3_ACCESS_KEY}"
  secret_key: "\${ORVELLA_S3_SECRET_KEY}"
migrations:
  dir: "$ROOT/deploy/migrations"
auth:
  jwt_secret: "\${ORVELLA_JWT_SECRET}"
YAML
fi
export ORVELLA_S3_ACCESS_KEY="${ORVELLA_S3_ACCESS_KEY:-S3RVER}"
export ORVELLA_S3_SECRET_KEY="${ORVELLA_S3_SECRET_KEY:-S3RVER}"
if [ -z "${ORVELLA_JWT_SECRET:-}" ]; then
  # A per-checkout secret, made once and kept out of the configuration file.
  [ -s "$ROOT/.state/jwt_secret" ] || (umask 077; head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$ROOT/.state/jwt_secret")
  ORVELLA_JWT_SECRET="$(cat "$ROOT/.state/jwt_secret")"
  export ORVELLA_JWT_SECRET
fi
exec "$ROOT/build/orvella-server" -config "$CONF"
