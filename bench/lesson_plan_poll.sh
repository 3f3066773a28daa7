#!/usr/bin/env bash
# Lesson plan payload benchmark: 40 terminals of one running lesson poll their active-session
# payload (GET /api/v1/device/session), whose lesson plan has 10 sections: 5 uploaded section
# videos (a presigned play address each, on every poll), 3 sections playing an experiment's
# demonstration video (the experiment read and its media signed), 2 plain links. Prints the
# latency figures (p50, p99) of a paced run and of a fast one; no figure is asserted.
#
#   bash bench/lesson_plan_poll.sh
#
# Environment: BENCH_SECONDS (length of each measurement, default 10), ORVELLA_SERVER_BIN (default
# build/orvella-server, built when missing), and the ports of scripts/services.sh
# (ORVELLA_PG_PORT, ORVELLA_REDIS_PORT, ORVELLA_S3_PORT). It starts the local services, makes its
# own database bench_lp_<pid>, starts the server on a free port, and removes the database, the
# server and its files when it ends, also on failure or interrupt.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BENCH="$ROOT/bench"
SECS="${BENCH_SECONDS:-10}"
TERMINALS=40
FAST_INTERVAL=0.1  # seconds between two polls of one terminal in the fast run
PACED_INTERVAL=2   # the terminals' usual pace

say() { echo "[bench] $*" >&2; }
die() {
  say "error: $*"
  exit 1
}

BIN="${ORVELLA_SERVER_BIN:-$ROOT/build/orvella-server}"
[ -x "$BIN" ] || { say "building the server"; bash "$ROOT/scripts/build.sh" >&2; }
bash "$ROOT/scripts/services.sh" start >&2
eval "$(bash "$ROOT/scripts/services.sh" env)"
ADMIN_URL="$ORVELLA_TEST_PG_URL"
[[ "$ADMIN_URL" =~ ^postgres(ql)?://([^@/]+)@([^:/]+):([0-9]+)/ ]] || die "cannot read $ADMIN_URL"
DB="bench_lp_$$"
DB_URL="postgresql://${BASH_REMATCH[2]}@${BASH_REMATCH[3]}:${BASH_REMATCH[4]}/$DB?sslmode=disable"
WORK="$(mktemp -d /tmp/orvella-bench-lp.XXXXXX)"
SERVER_PID=""
DB_MADE=0

cleanup() {
  local rc=$?
  set +e
  if [ -n "$SERVER_PID" ]; then
    kill -TERM "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
  fi
  [ "$DB_MADE" = 0 ] || psql "$ADMIN_URL" -qX -c "DROP DATABASE IF EXISTS $DB WITH (FORCE)" >/dev/null 2>&1
  [ "$rc" = 0 ] || tail -n 15 "$WORK/server.log" >&2 2>/dev/null
  rm -rf "$WORK"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

PORT=""
for _ in $(seq 1 100); do
  p=$((20000 + RANDOM % 30000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then PORT=$p; break; fi
done
[ -n "$PORT" ] || die "no free port"
BASE="http://127.0.0.1:$PORT"
cat >"$WORK/config.yaml" <<YAML
mode: school
server:
  addr: "127.0.0.1:$PORT"
postgres:
  url: "$DB_URL"
redis:
  addr: "$ORVELLA_TEST_REDIS_ADDR"
minio:
  endpoint: "$ORVELLA_TEST_S3_ENDPOINT"
  access_key: "$ORVELLA_TEST_S3_ACCESS_KEY"
  secret_key: "$ORVELLA_TEST_S3_SECRET_KEY"
  buckets: ["videos"]
migrations:
  dir: "$ROOT/deploy/migrations"
auth:
  jwt_secret: "bench-secret-not-for-production"
YAML

start_server() {
  "$BIN" -config "$WORK/config.yaml" >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 3000); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$BASE/api/v1/info" || true)" = 200 ] && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || die "server exited during start-up"
    sleep 0.01
  done
  die "server did not answer /api/v1/info"
}
psql_db() { psql "$DB_URL" -qX -v ON_ERROR_STOP=1 "$@"; }

say "database $DB"
psql "$ADMIN_URL" -qX -v ON_ERROR_STOP=1 -c "CREATE DATABASE $DB" >/dev/null
DB_MADE=1
start_server  # migrates

PREFIX="bench-lp-$$-"
TOKEN="tok-"
say "seeding a room of $TERMINALS terminals and a running lesson whose plan has 10 sections"
psql_db <<SQL >/dev/null
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
INSERT INTO labs (name) VALUES ('Bench plan room');
INSERT INTO seats (lab_id, seat_no)
  SELECT l.id, lpad(s::text, 2, '0') FROM labs l, generate_series(1, $TERMINALS) s;
INSERT INTO client_devices (device_id, device_sn, platform, seat_id, status, token_hash, last_seen_at)
  SELECT '$PREFIX' || lpad((s.seat_no::int - 1)::text, 3, '0'), 'SN-' || s.id, 'windows', s.id,
         'active',
         encode(sha256(convert_to('$TOKEN$PREFIX' || lpad((s.seat_no::int - 1)::text, 3, '0'),
                                  'UTF8')), 'hex'), now()
  FROM seats s;
INSERT INTO experiments (name, subject, status) VALUES ('Bench pendulum', 'physics', 'enabled');
UPDATE experiments SET media_json = jsonb_build_object('demo_videos', jsonb_build_array(
    jsonb_build_object('id', 'v1', 'bucket', 'videos',
                       'object_key', 'experiments/' || id || '/demo/v1.mp4')));
INSERT INTO lesson_plans (name, subject, status, experiment_id, sections_json)
  SELECT 'Bench plan', 'physics', 'published', e.id, '[]' FROM experiments e;
UPDATE lesson_plans p SET sections_json = (
  SELECT json_agg(CASE
    WHEN n <= 5 THEN json_build_object('order', n, 'type', 'demo', 'title', 'Upload ' || n,
      'video_source', 'upload', 'video_object_key', 'lesson-plans/' || p.id || '/sections/v' || n || '.mp4',
      'review_videos', json_build_array(json_build_object('title', 'r', 'video_source', 'url',
                                                          'video_url', 'https://example.org/r.mp4')))
    WHEN n <= 8 THEN json_build_object('order', n, 'type', 'experiment', 'title', 'Experiment ' || n,
      'video_source', 'experiment', 'experiment_id', p.experiment_id)
    ELSE json_build_object('order', n, 'type', 'intro', 'title', 'Link ' || n,
      'video_source', 'url', 'video_url', 'https://example.org/' || n || '.mp4') END ORDER BY n)
  FROM generate_series(1, 10) n);
INSERT INTO lesson_plan_experiments (lesson_plan_id, experiment_id, sort_order)
  SELECT id, experiment_id, 0 FROM lesson_plans;
INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes, started_at,
                      experiment_id, lesson_plan_id, lesson_plan_section_order)
  SELECT l.id, 'lesson', 'running', 'Bench plan lesson', 45, now(), p.experiment_id, p.id, 6
  FROM labs l, lesson_plans p;
INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)
  SELECT se.id, d.device_id, d.seat_id, st.seat_no, 'running'
  FROM client_devices d JOIN seats st ON st.id = d.seat_id JOIN sessions se ON se.lab_id = st.lab_id;
VACUUM ANALYZE labs, seats, client_devices, sessions, session_devices, lesson_plans, experiments;
SQL

ONE="${PREFIX}000"
curl -sf -o "$WORK/session.json" "$BASE/api/v1/device/session" \
  -H "X-Device-ID: $ONE" -H "Authorization: Bearer $TOKEN$ONE" || die "session of $ONE failed"
python3 - "$WORK/session.json" <<'PY' || die "the payload lacks the plan's sections"
import json, sys
p = json.load(open(sys.argv[1]))
sections = p.get("lesson_plan_sections", [])
played = [s for s in sections if s.get("play_url")]
assert len(sections) == 10 and len(played) == 10, (len(sections), len(played))
assert "Signature" in sections[0]["play_url"], sections[0]["play_url"]
assert p["lesson_plan_current_section"]["video_source"] == "experiment", p["lesson_plan_current_section"]
PY
BYTES="$(wc -c <"$WORK/session.json")"


run() {  # name, interval
  python3 "$BENCH/paced_load.py" --url "$BASE" --path /api/v1/device/session --prefix "$PREFIX" \
    --token-prefix "$TOKEN" --count "$TERMINALS" --interval "$2" --seconds "$((SECS * 3))" \
    >"$WORK/$1.out" 2>&1 || die "$1 poll failed: $(cat "$WORK/$1.out")"
  local line
  line="$(grep '^BENCH ' "$WORK/$1.out")" || die "$1 printed no result"
  R_RPS="$(sed -E 's/.* rps=([0-9.]+).*/\1/' <<<"$line")"
  R_P50="$(sed -E 's/.*p50_us=([0-9]+).*/\1/' <<<"$line")"
  R_P99="$(sed -E 's/.*p99_us=([0-9]+).*/\1/' <<<"$line")"
  R_BAD="$(sed -E 's/.*non2xx=([0-9]+).*/\1/' <<<"$line")"
}
ms() { awk -v u="$1" 'BEGIN { printf "%.2f ms", u / 1000 }'; }

say "$TERMINALS terminals poll every $PACED_INTERVAL s for $((SECS * 3)) s"
run paced "$PACED_INTERVAL"
P_RPS=$R_RPS P_P50=$R_P50 P_P99=$R_P99 P_BAD=$R_BAD
say "$TERMINALS terminals poll every $FAST_INTERVAL s for $((SECS * 3)) s"
run fast "$FAST_INTERVAL"

echo
echo "| load | requests/s | p50 | p99 | non-2xx |"
echo "|---|---|---|---|---|"
echo "| GET /api/v1/device/session, $TERMINALS terminals of one lesson, each every $PACED_INTERVAL s; plan of 10 sections (5 uploaded videos signed, 3 experiment videos, 2 links), $BYTES bytes a reply | $P_RPS | $(ms "$P_P50") | $(ms "$P_P99") | $P_BAD |"
echo "| the same, each every $FAST_INTERVAL s | $R_RPS | $(ms "$R_P50") | $(ms "$R_P99") | $R_BAD |"
