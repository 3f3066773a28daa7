#!/usr/bin/env bash
# The whole test run on a fresh Debian machine: install, build, start the services, run every test.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/deps.sh
bash scripts/check_format.sh
bash scripts/feature_list.sh --check
bash scripts/build.sh
bash scripts/services.sh start
eval "$(bash scripts/services.sh env)"
export ORVELLA_TEST_MIGRATIONS_DIR="$ROOT/deploy/migrations"
export ORVELLA_SERVER_BIN="$ROOT/build/orvella-server"
# Tests clone their databases from a template migrated once per set of migrations: drop the old
# ones first.
psql "$ORVELLA_TEST_PG_URL" -qAt -c "SELECT datname FROM pg_database WHERE datname LIKE 't\_%' OR datname LIKE 'orvella\_template%'" |
  while read -r db; do psql "$ORVELLA_TEST_PG_URL" -q -c "DROP DATABASE IF EXISTS \"$db\" WITH (FORCE)"; done
# The buckets earlier runs' test servers left in the local object store: a store holding
# thousands of buckets lists them slower than its health check allows.
find "${ORVELLA_STATE_DIR:-$ROOT/.state}/s3" -mindepth 1 -maxdepth 1 -type d \
  \( -name 't[0-9]*-*' -o -name 'orvella-rec-retry-*' \) -exec rm -rf {} + 2>/dev/null || true
cd build
ctest --output-on-failure -j "${ORVELLA_TEST_JOBS:-$(nproc)}" "$@"
