#!/usr/bin/env bash
# Bash twin of ensure-env.ps1 (the shell's tests run it through their powershell stand-in; it also
# serves a Linux development runtime). Prepares the data folder:
#   ensure-env.sh -DataDir <folder>
# Creates postgres, redis, minio, logs and run in it, and writes, when missing, ".env" (the stack's
# ports and generated secrets) and the server's "config.yaml" from it. Exit code 0; on failure a
# line on standard error says why.
set -euo pipefail
data=""
while [ $# -gt 0 ]; do
  case "$1" in
    -DataDir) data="${2:-}"; shift 2 ;;
    *) shift ;;
  esac
done
if [ -z "$data" ]; then echo "ensure-env: -DataDir is required" >&2; exit 2; fi
mkdir -p "$data/postgres" "$data/redis" "$data/minio" "$data/logs" "$data/run"

secret() { head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n'; }
if [ ! -f "$data/.env" ]; then
  umask 077
  cat >"$data/.env" <<ENV
ORVELLA_API_PORT=8081
ORVELLA_PG_PORT=5434
ORVELLA_REDIS_PORT=6381
ORVELLA_S3_PORT=9010
ORVELLA_S3_CONSOLE_PORT=9011
ORVELLA_MEDIA_PORT=11986
ORVELLA_RTSP_PORT=18586
ORVELLA_WEBRTC_PORT=18587
ORVELLA_PG_PASSWORD=$(secret)
ORVELLA_S3_ACCESS_KEY=orvella$(secret | head -c 8)
ORVELLA_S3_SECRET_KEY=$(secret)
ORVELLA_JWT_SECRET=$(secret)$(secret)
ORVELLA_SERVER_CONFIG=$data/config.yaml
ENV
  echo "ensure-env: wrote $data/.env"
fi
set -a
# shellcheck disable=SC1091
. "$data/.env"
set +a
if [ ! -f "${ORVELLA_SERVER_CONFIG:-$data/config.yaml}" ]; then
  umask 077
  cat >"${ORVELLA_SERVER_CONFIG:-$data/config.yaml}" <<YAML
mode: "school"
server:
  addr: "127.0.0.1:${ORVELLA_API_PORT}"
postgres:
  url: "postgres://orvella:\${ORVELLA_PG_PASSWORD}@127.0.0.1:${ORVELLA_PG_PORT}/orvella?sslmode=disable"
redis:
  addr: "127.0.0.1:${ORVELLA_REDIS_PORT}"
minio:
  endpoint: "127.0.0.1:${ORVELLA_S3_PORT}"
  access_key: "\${ORVELLA_S3_ACCESS_KEY}"
  secret_key: "\${ORVELLA_S3_SECRET_KEY}"
media:
  enabled: true
  go2rtc_api: "http://127.0.0.1:${ORVELLA_MEDIA_PORT}"
auth:
  jwt_secret: "\${ORVELLA_JWT_SECRET}"
YAML
  echo "ensure-env: wrote ${ORVELLA_SERVER_CONFIG:-$data/config.yaml}"
fi
if [ ! -f "$data/go2rtc.yaml" ]; then
  cat >"$data/go2rtc.yaml" <<YAML
api:
  listen: "127.0.0.1:${ORVELLA_MEDIA_PORT}"
rtsp:
  listen: ":${ORVELLA_RTSP_PORT}"
webrtc:
  listen: ":${ORVELLA_WEBRTC_PORT}"
YAML
fi
exit 0
