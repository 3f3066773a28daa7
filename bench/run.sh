#!/usr/bin/env bash
# The benchmark suite: every figure beside a ceiling measured in the same run, as a markdown table.
#
#   bash bench/run.sh            run everything, print the statement lists and the table
#   bash bench/run.sh --docs     also rewrite the table in docs/performance.md (between the bench
#                                markers)
#   bash bench/run.sh --only core
#                                run only the benchmarks 1 to 6 (/auth/me, /users, /info, logins,
#                                start-up, memory) and print their rows
#   bash bench/run.sh --only info
#                                run only GET /api/v1/info against nginx (3), BENCH_ROUNDS rounds,
#                                and print its rows; with BENCH_COMPARE_BIN each round measures
#                                ORVELLA_SERVER_BIN (A) and then it (B), each beside nginx
#   bash bench/run.sh --only heartbeat
#                                run only the terminal heartbeat benchmark (7) and print its rows;
#                                with BENCH_COMPARE_BIN each burst round measures
#                                ORVELLA_SERVER_BIN (A) and then it (B) beside the round's ceiling
#   bash bench/run.sh --only push
#                                run only the push fan-out benchmark (8) and print its row
#   bash bench/run.sh --only practice
#                                run only the classroom-practice session poll (9) and print its row
#   bash bench/run.sh --only pointer
#                                run only the teacher pointer benchmark (10) and print its rows
#   bash bench/run.sh --only streams
#                                run only the slow stream readers benchmark (11) and print its rows
#   bash bench/run.sh --only examtasks
#                                run only the exam task list benchmark (12) and print its rows
#   bash bench/run.sh --only candimport
#                                run only the candidate CSV import benchmark (13) and print its rows
#   bash bench/run.sh --only examday
#                                run only the exam-day benchmark (14: seated exams polled and
#                                saved, then twelve exams ending in one second) and print its rows
#   bash bench/run.sh --only scorereport
#                                run only the score report benchmark (15: one exam task with 1,000
#                                submitted sheets over 3 papers) and print its row
#   bash bench/run.sh --only wrongbook
#                                run only the wrong-question report benchmark (16: 1,000 submitted
#                                sheets over 3 papers) and print its rows
#   bash bench/run.sh --only soak
#                                run only the soak (17: the lab's load for ten minutes, the server
#                                at its default settings on all the machine's CPUs) and print its row
#   bash bench/run.sh --only upper
#                                run only the upper node benchmark (18: 200 children pushing
#                                finished sessions and operations summaries, a submissions list
#                                at 40 and 400 submissions, a 500 MiB upload, the statistics over
#                                100,000 synced sessions) and print its rows
#   bash bench/run.sh --only analytics
#                                run only the exam analytics benchmark (19: bench/exam_analytics.py,
#                                the analytics, score and wrong-question reports of 1,000 sheets
#                                beside one pass of parsing and marking them) and print its rows
#   bash bench/run.sh --only nodesync
#                                run only the node synchronisation benchmark (20: a school and its
#                                upper node: exam tasks of 50 and 5,000 candidates pulled, lessons
#                                ended with the upper node stalled and with sync off, a 500 MiB
#                                recording streamed upward) and print its rows
#   bash bench/run.sh --only aichat
#                                run only the terminals' AI assistant benchmark (21: 60 terminals
#                                each holding a 30 s chat stream relayed from the assistant's
#                                stand-in, an event every 100 ms, beside the heartbeats of the
#                                seeded terminals) and print its rows
#   bash bench/run.sh --only questions
#                                run only the natural-language question benchmark (22: 50 staff
#                                questions at once on a stand-in model answering in 1 s, beside
#                                one question alone) and print its row
#   bash bench/run.sh --only overview
#                                run only the local overview benchmark (23: GET
#                                /api/v1/local/overview with 500 terminals, all on the push
#                                channel; its statements beside 50) and print its rows
#   bash bench/run.sh --only monitor
#                                run only the system monitor benchmark (24: GET
#                                /api/v1/ops/system-monitor with 20,000 objects in the bucket
#                                beside 200) and print its row
#   bash bench/run.sh --only contentpack
#                                run only the content pack import (25: a pack of one lesson plan
#                                with a 512 MiB video, its media streamed into the object store)
#                                and print its row
#   bash bench/run.sh --only reportsbeside
#                                run only the terminals beside staff reports (26: 500 terminals'
#                                heartbeats and session polls among 50 staff calls a second,
#                                without and with 3 exam analytics, 2 score reports and 1
#                                wrong-question report a second of 1,000 sheets; with
#                                BENCH_COMPARE_BIN each round measures ORVELLA_SERVER_BIN (A) and
#                                then it (B)) and print its row
#   bash bench/run.sh --only me  run only /auth/me and /users (1 and 2), BENCH_ROUNDS times
#                                (default 3), each server run followed by its own pgbench; with
#                                BENCH_COMPARE_BIN (another server binary) each round measures
#                                ORVELLA_SERVER_BIN (A) and then it (B); prints every round and
#                                the medians
#
# Environment: BENCH_SECONDS (length of each measurement, default 10), ORVELLA_SERVER_BIN (default
# build/orvella-server, built when missing), BENCH_IO_THREADS (server I/O threads = nginx workers,
# default: the number of CPUs, as the server's own default), BENCH_CPUS (a CPU list for taskset,
# e.g. "0,1", within the caller's own CPUs: the run behaves as a machine of those CPUs — the
# server, wrk, pgbench, nginx and the bench's PostgreSQL and Redis all run on them; the paced
# terminals and staff clients, and the object store's stand-in, run on the caller's other CPUs,
# as the machines of their own they stand for; the default number of I/O threads is then
# their count), BENCH_ROUNDS (rounds of each ratio against a ceiling, default 3: /auth/me, /users,
# /info and the heartbeat burst show their median round), BENCH_SOAK_SECONDS (length of the soak,
# default 600; it runs on all the caller's CPUs whatever BENCH_CPUS says),
# BENCH_PERF_DIR (a folder: the server, and nginx beside /info, recorded by `perf record` over each
# measured wrk run of /auth/me, /users, /info and the heartbeat burst, <row>-<n>.data;
# BENCH_PERF_ARGS, default "-F 499 --call-graph dwarf,8192", its options), BENCH_PG_PORT,
# BENCH_REDIS_PORT, BENCH_S3_PORT (the bench's own services, default 5477, 6427 and 9057; the
# object store's backend listens on the S3 port + 10000) and BENCH_STATE_DIR (their data, default
# .state/bench).
#
# It installs what is missing (wrk, nginx-light, python3), starts services of its own
# (scripts/services.sh on the bench's ports and data folder; it stops with an error when another
# stack holds one of those ports, and stops its services at the end), makes its own database
# bench_<pid>, starts the server on free ports with its own configuration, and removes every
# process, database and file it made when it ends, also on failure or interrupt. The pgbench
# ceilings run a request's statements as the server sends them, recorded between the server and
# PostgreSQL (bench/pgwire.py, bench/pgcapture.py --wire).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BENCH="$ROOT/bench"

ARGS=("$@")
DOCS_MODE=0
ONLY=""
while [ $# -gt 0 ]; do
  case "$1" in
    --docs) DOCS_MODE=1 ;;
    --only)
      shift
      case "${1:-}" in
        core | me | info | heartbeat | push | practice | pointer | streams | examtasks | candimport | examday | scorereport | wrongbook | soak | upper | analytics | nodesync | aichat | questions | overview | monitor | contentpack | reportsbeside) ;;
        *) echo "usage: $0 [--docs] [--only core|me|info|heartbeat|push|practice|pointer|streams|examtasks|candimport|examday|scorereport|wrongbook|soak|upper|analytics|nodesync|aichat|questions|overview|monitor|contentpack|reportsbeside]" >&2; exit 2 ;;
      esac
      ONLY="$1"
      ;;
    -h | --help)
      sed -n '2,99p' "$0"
      exit 0
      ;;
    *)
      echo "usage: $0 [--docs] [--only core|me|info|heartbeat|push|practice|pointer|streams|examtasks|candimport|examday|scorereport|wrongbook|soak|upper|analytics|nodesync|aichat|questions|overview|monitor|contentpack|reportsbeside]" >&2
      exit 2
      ;;
  esac
  shift
done
[ "$DOCS_MODE" = 0 ] || [ -z "$ONLY" ] || { echo "--docs needs the whole run" >&2; exit 2; }
# The benchmarks 1 to 6 (all but the heartbeat) run unless --only names another.
core() { [ -z "$ONLY" ] || [ "$ONLY" = core ]; }
# /auth/me and /users alone (--only me) use the accounts and the statements the core run makes.
meb() { [ "$ONLY" = me ]; }
# /info against nginx alone (--only info): no seeded data.
infob() { [ -z "$ONLY" ] || [ "$ONLY" = core ] || [ "$ONLY" = info ]; }
seedb() { core || meb; }
# The heartbeat benchmark (7) and the push fan-out (8) share the seeded terminals.
hb() { [ -z "$ONLY" ] || [ "$ONLY" = heartbeat ]; }
pushb() { [ -z "$ONLY" ] || [ "$ONLY" = push ]; }
# The classroom-practice poll (9) uses them too.
practiceb() { [ -z "$ONLY" ] || [ "$ONLY" = practice ]; }
# The teacher pointer (10) polls with the seeded terminals of 7 as well.
pointerb() { [ -z "$ONLY" ] || [ "$ONLY" = pointer ]; }
# The slow stream readers (11): heartbeats of the seeded terminals beside them.
streamsb() { [ -z "$ONLY" ] || [ "$ONLY" = streams ]; }
# The exam task list (12): its own tasks and administrator.
examb() { [ -z "$ONLY" ] || [ "$ONLY" = examtasks ]; }
# The candidate CSV import (13): one exam task, rows uploaded over HTTP.
candb() { [ -z "$ONLY" ] || [ "$ONLY" = candimport ]; }
# The exam day (14): its own rooms, terminals, exam tasks and running exam sessions.
edb() { [ -z "$ONLY" ] || [ "$ONLY" = examday ]; }
# The score report (15): one exam task with its own rooms, sessions, papers and sheets.
srb() { [ -z "$ONLY" ] || [ "$ONLY" = scorereport ]; }
# The wrong-question report (16): one exam task's submitted sheets, marked afresh per request.
wqb() { [ -z "$ONLY" ] || [ "$ONLY" = wrongbook ]; }
# The soak (17): its own rooms, terminals, lessons and staff account.
soakb() { [ -z "$ONLY" ] || [ "$ONLY" = soak ]; }
# The upper node (18): the server in upper mode, its own children, staff account and sessions.
upb() { [ -z "$ONLY" ] || [ "$ONLY" = upper ]; }
# The exam analytics (19): bench/exam_analytics.py, its own database and server on the run's CPUs.
anb() { [ -z "$ONLY" ] || [ "$ONLY" = analytics ]; }
# Node synchronisation (20): a second server in upper mode on a database of its own beside the
# school, its own staff accounts, exam tasks, lessons and recording.
nsb() { [ -z "$ONLY" ] || [ "$ONLY" = nodesync ]; }
# The terminals' AI assistant (21): chat streams of the seeded terminals of 7 beside their
# heartbeats, relayed from the assistant's stand-in (bench/ai_fakes.py).
aichatb() { [ -z "$ONLY" ] || [ "$ONLY" = aichat ]; }
# Natural-language questions (22): a staff account of its own, the stand-in model of
# bench/ai_fakes.py.
qnb() { [ -z "$ONLY" ] || [ "$ONLY" = questions ]; }
# The local overview (23): its own database of terminals, on the push channel.
ovb() { [ -z "$ONLY" ] || [ "$ONLY" = overview ]; }
# The system monitor (24): a bucket of its own filled with small objects, an administrator.
monb() { [ -z "$ONLY" ] || [ "$ONLY" = monitor ]; }
# The content pack import (25): a pack folder of its own, one administrator.
cpb() { [ -z "$ONLY" ] || [ "$ONLY" = contentpack ]; }
# The terminals beside staff reports (26): a database of its own (terminals, lessons, staff and
# bench/exam_analytics.py's exam task of 1,000 sheets).
rbb() { [ -z "$ONLY" ] || [ "$ONLY" = reportsbeside ]; }

SECS="${BENCH_SECONDS:-10}"
CPUS="${BENCH_CPUS:-}"
# A CPU list ("0-3,6") as the numbers it names, one a line.
cpu_numbers() {
  python3 -c '
import sys
for part in filter(None, sys.argv[1].split(",")):
    a, _, b = part.partition("-")
    print(*range(int(a), int(b or a) + 1), sep="\n")
' "$1"
}
# Numbers (one a line) as a CPU list, runs written "a-b".
cpu_list() { python3 -c '
import sys
cs = sorted({int(x) for x in sys.stdin.read().split()})
out, i = [], 0
while i < len(cs):
    j = i
    while j + 1 < len(cs) and cs[j + 1] == cs[j] + 1:
        j += 1
    out.append(str(cs[i]) if i == j else f"{cs[i]}-{cs[j]}")
    i = j + 1
print(",".join(out))
'; }
if [ -n "$CPUS" ] && [ -z "${ORVELLA_BENCH_PINNED:-}" ]; then
  taskset -c "$CPUS" true 2>/dev/null || { echo "BENCH_CPUS: not a usable CPU list: $CPUS" >&2; exit 2; }
  # The CPUs the caller may use (its affinity, not the machine's): BENCH_CPUS must lie within
  # them, and "the other CPUs" are the rest of them.
  CALLER_CPUS="$(taskset -pc $$ | sed 's/.*: //')"
  OUTSIDE="$(comm -23 <(cpu_numbers "$CPUS" | sort -u) <(cpu_numbers "$CALLER_CPUS" | sort -u) | cpu_list)"
  [ -z "$OUTSIDE" ] || { echo "BENCH_CPUS: CPUs $OUTSIDE are outside this shell's CPUs ($CALLER_CPUS)" >&2; exit 2; }
  FREE_CPUS="$(comm -13 <(cpu_numbers "$CPUS" | sort -u) <(cpu_numbers "$CALLER_CPUS" | sort -u) | cpu_list)"
  # Every process the run starts inherits the CPUs, except the paced clients and the object
  # store (below).
  exec env ORVELLA_BENCH_PINNED=1 ORVELLA_BENCH_FREE_CPUS="$FREE_CPUS" ORVELLA_BENCH_CALLER_CPUS="$CALLER_CPUS" \
    taskset -c "$CPUS" bash "$0" "${ARGS[@]}"
fi
# The caller's CPUs: the soak's, and without BENCH_CPUS every benchmark's.
CALLER_CPUS="${ORVELLA_BENCH_CALLER_CPUS:-$(taskset -pc $$ | sed 's/.*: //')}"
FREE_CPUS="${ORVELLA_BENCH_FREE_CPUS:-}"
RUN_CPUS="$(sed -n "s/^Cpus_allowed_list:[[:space:]]*//p" /proc/$$/status)"
# The paced clients stand for terminals and staff machines of their own: with BENCH_CPUS they
# run on the other CPUs, so they neither take the confined CPUs nor queue behind the server.
# With no other CPU left to the caller they share the confined ones.
TERMINALS=()
if [ -n "$CPUS" ] && [ -n "$FREE_CPUS" ]; then TERMINALS=(taskset -c "$FREE_CPUS"); fi
PEER_CPUS="${FREE_CPUS:-$RUN_CPUS}"
IO_THREADS="${BENCH_IO_THREADS:-$(nproc)}"
USERS=10000            # seeded staff accounts (benchmarks 2 and 5)
LOGIN_USERS=32         # further accounts, the ones that log in during benchmark 4
STUDENTS=100000        # rostered students of the one big class (benchmark 6)
PASSWORD="Bench-Pass-2024"
HB_TERMINALS=500       # simulated terminals of the heartbeat benchmark (7)
HB_INTERVAL=5          # seconds between two heartbeats of one terminal
HB_ROOMS=10            # rooms of 50 seats, each with a running lesson
PUSH_ROUNDS="${BENCH_PUSH_ROUNDS:-50}"  # commands sent to all terminals at once (benchmark 8)
PR_ITEMS=30            # items of the classroom-practice paper (benchmark 9)
PR_PICTURES=20         # of them with a picture each (signed on every poll)
PR_INTERVAL=2          # seconds between two session polls of one terminal
PTR_TERMINALS=60       # terminals of the one room the teacher's pointer is pushed to (benchmark 10)
PTR_RATE=30            # pointer PUTs a second
PTR_POLL_INTERVAL=2    # seconds between two polls of one of the seeded terminals
ST_READERS=200         # slow readers of an object stream (benchmark 11): half terminals, half staff
ST_RATE=262144         # bytes a second each reads
ST_OBJECT_MB=64        # the object they read (a reader that reaches its end asks again)
ST_ME_CLIENTS=50       # /auth/me callers beside them, each every 0.5 s
EX_TASKS=500           # exam tasks in the list of GET /api/v1/exam-tasks (benchmark 12)
EX_FEW=50              # the smaller list whose statement count the whole list's must equal
CI_SMALL=1000          # candidates of the smaller import of benchmark 13
CI_ROWS=5000           # candidates of the measured import
ED_ROOMS=12            # rooms of the exam day (benchmark 14), each with a running exam session
ED_SEATS=40            # seats a room, each with a terminal and a verified candidate
ED_ITEMS=20            # items of each exam's fixed paper
ED_POLL_INTERVAL=5     # seconds between two session polls of one terminal
ED_SAVE_INTERVAL=15    # seconds between two draft saves of one terminal
ED_LEAD=10             # seconds from the server's start to the first exam's end (the end run)
SR_SLOTS=20            # slots (each its exam session) of the score report's task (benchmark 15)
SR_SEATS=50            # seats of its room: a submitted, scored sheet at each seat of each slot
SR_PAPERS=3            # papers the sheets are spread over
SR_CLASSES=5           # classes of its candidates
SR_REQUESTS=20         # timed requests of GET /api/v1/exam-tasks/:id/score-report
WQ_SESSIONS=10         # slots of the wrong-question report's task (benchmark 16), one session each
WQ_SEATS=100           # seats of its room: a sheet and a planned candidate at each seat of each slot
WQ_PAPERS=3            # papers the sheets are spread over
WQ_ITEMS=20            # items of each paper, two card questions each
WQ_ROUNDS=10           # timed requests
SK_SECS="${BENCH_SOAK_SECONDS:-600}"  # length of the soak (benchmark 17)
SK_STAFF=50            # staff callers of the soak, each once a second (the lessons' seat grids)
SK_RSS_EVERY=5         # seconds between two samples of the server's resident memory
UP_CHILDREN=200        # child nodes of the upper node (benchmark 18)
UP_SUBS=40             # submissions of each pushed finished session, two files each
UP_BIG_SUBS=400        # the larger session whose push and list must run as many statements
UP_INTERVAL=30         # seconds between two pushes of one kind of one child
UP_UPLOAD_MB=500       # the recording streamed to the upper node (the upload limit's default)
UP_SESSIONS=100000     # synced sessions the statistics read
UP_STATS_ROUNDS=10     # timed requests of GET /api/v1/upper/stats/detail
NS_SMALL=50            # candidates of the smaller exam task the school pulls (benchmark 20)
NS_ROWS=5000           # candidates of the pulled task whose statements must equal the smaller's
NS_ROUNDS=3            # timed pulls of NS_ROWS candidates, and as many CSV imports of them
NS_LESSONS=15          # lessons ended with the upper node stalled, and as many with sync off
NS_UPLOAD_MB=500       # the recording the school streams to its upper node (its default limit)
AC_STREAMS=60          # terminals each holding a chat stream of the AI assistant (benchmark 21)
AC_EVENTS=300          # events of each stream after its first, one every AC_INTERVAL s (30 s)
AC_INTERVAL=0.1
QN_CONCURRENT=50       # questions asked at once (benchmark 22)
QN_ROUNDS=3            # rounds of them, and of one question alone (medians)
QN_DELAY=1             # seconds the stand-in model takes for each answer
OV_TERMINALS=500       # terminals of the local overview (benchmark 23), every one on the push channel
OV_FEW=50              # the smaller school whose overview must run as many statements (one room)
MON_OBJECTS=20000      # objects in the system monitor's bucket (benchmark 24)
MON_FEW=200            # the smaller bucket beside it
MON_ROUNDS=5           # timed requests of GET /api/v1/ops/system-monitor at each size
RB_STAFF=50            # staff calls a second beside the terminals (benchmark 26), one caller each
RB_REPORTS=(analytics score-report analytics wrong-questions analytics score-report)  # of them, reports
RB_SHEETS=1000         # submitted sheets of the exam task the reports are built over

say() { echo "[bench] $*" >&2; }
die() {
  say "error: $*"
  exit 1
}

# ---- what the run needs ----

need_apt=()
command -v wrk >/dev/null || need_apt+=(wrk)
# nginx only for the /info comparison of the core benchmarks.
if infob; then command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need_apt+=(nginx-light); fi
command -v python3 >/dev/null || need_apt+=(python3)
command -v curl >/dev/null || need_apt+=(curl)
command -v redis-cli >/dev/null || need_apt+=(redis-tools)
if [ ${#need_apt[@]} -gt 0 ]; then
  say "installing ${need_apt[*]}"
  SUDO=()
  [ "$(id -u)" = 0 ] || SUDO=(sudo)
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need_apt[@]}" >&2 ||
    { "${SUDO[@]}" apt-get update -q >&2 && "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q "${need_apt[@]}" >&2; }
  # The run starts nginx of its own; a packaged service that the installation started (on port
  # 80) is stopped again.
  if [[ " ${need_apt[*]} " == *" nginx-light "* ]]; then
    if [ -d /run/systemd/system ]; then
      "${SUDO[@]}" systemctl stop nginx 2>/dev/null || true
    elif [ -s /run/nginx.pid ]; then
      "${SUDO[@]}" kill -QUIT "$(cat /run/nginx.pid)" 2>/dev/null || true
    fi
  fi
fi
NGINX_BIN="$(command -v nginx || echo /usr/sbin/nginx)"
PGBENCH="$(command -v pgbench || echo /usr/lib/postgresql/15/bin/pgbench)"
[ -x "$PGBENCH" ] || die "pgbench not found (it comes with the PostgreSQL packages)"

BIN="${ORVELLA_SERVER_BIN:-$ROOT/build/orvella-server}"
if [ ! -x "$BIN" ]; then
  say "building the server"
  bash "$ROOT/scripts/build.sh" >&2
fi

# The run's own services: PostgreSQL, Redis and the object store on ports and in a data folder of
# the bench's (BENCH_PG_PORT, BENCH_REDIS_PORT, BENCH_S3_PORT; BENCH_STATE_DIR), started here and
# stopped at the end. A port held by any other stack (a developer's or a test run's) stops the run
# before it starts anything: the bench neither uses nor moves another stack.
export ORVELLA_PG_PORT="${BENCH_PG_PORT:-5477}" ORVELLA_REDIS_PORT="${BENCH_REDIS_PORT:-6427}"
export ORVELLA_S3_PORT="${BENCH_S3_PORT:-9057}" ORVELLA_STATE_DIR="${BENCH_STATE_DIR:-$ROOT/.state/bench}"
unset ORVELLA_S3_BACKEND_PORT
mkdir -p "$ORVELLA_STATE_DIR"
exec 9>"$ORVELLA_STATE_DIR/bench.lock"
flock -n 9 || die "another bench run uses $ORVELLA_STATE_DIR (set BENCH_STATE_DIR and the BENCH_*_PORT ports for a second one)"
bash "$ROOT/scripts/services.sh" check ||
  die "the bench's ports belong to another stack: choose free ones with BENCH_PG_PORT, BENCH_REDIS_PORT and BENCH_S3_PORT"
eval "$(bash "$ROOT/scripts/services.sh" env)"
SERVICES_STARTED=0

# With BENCH_CPUS PostgreSQL and Redis run on those CPUs (started from here, they inherit them;
# PostgreSQL's backends are forked by its postmaster, so they follow it); the object store's
# stand-in (s3rver and its verifying front) runs beside the paced clients, as the peer service it
# is (200 readers starting at once cost it one and a half CPUs for seconds).
pg_pids() {  # the postmaster and every process it forked
  local pm
  pm="$(psql "$ORVELLA_TEST_PG_URL" -AtX -c "SHOW data_directory" 2>/dev/null)"
  [ -n "$pm" ] && [ -s "$pm/postmaster.pid" ] || return 0
  pm="$(head -1 "$pm/postmaster.pid")"
  echo "$pm"
  ps -o pid= --ppid "$pm"
}
redis_pid() {
  redis-cli -h "${ORVELLA_TEST_REDIS_ADDR%:*}" -p "${ORVELLA_TEST_REDIS_ADDR##*:}" info server 2>/dev/null |
    tr -d '\r' | sed -n 's/^process_id://p'
}
s3_pids() {  # s3rver and the verifying front before it (scripts/s3proxy.py, with its workers)
  local p
  for p in $(cat "$ORVELLA_STATE_DIR"/{s3rver,s3proxy}.pid 2>/dev/null || true); do
    echo "$p"
    ps -o pid= --ppid "$p"
  done
}
pin_services() {  # CPU list of PostgreSQL and Redis, of the object store
  local p
  for p in $(pg_pids); do taskset -pc "$1" "$p" >/dev/null 2>&1 || true; done
  p="$(redis_pid)"
  [ -z "$p" ] || taskset -apc "$1" "$p" >/dev/null 2>&1 || true
  for p in $(s3_pids); do taskset -apc "$2" "$p" >/dev/null 2>&1 || true; done
}
# Where the processes ran: WHERE_<kind> gathers the affinity of each process of the kind, read
# from /proc whenever the run looks (at the services' start, at each server start, during each
# measurement under wrk), for the table's header.
declare -A WHERE=()
affinity() { sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null; }
note_where() {  # kind, pids...
  local kind=$1 p a
  shift
  for p in "$@"; do
    a="$(affinity "$p")"
    [ -z "$a" ] || [[ " ${WHERE[$kind]:-} " == *" $a "* ]] || WHERE[$kind]="${WHERE[$kind]:-} $a"
  done
}
note_services() {
  note_where postgres $(pg_pids)
  note_where redis $(redis_pid)
  note_where s3 $(s3_pids)
}
where_text() {  # kind: the CPU lists seen, "a; b" when they differ
  local v="${WHERE[$1]:-}"
  v="$(echo $v | sed 's/ /; /g')"
  echo "${v:-not seen}"
}

ADMIN_URL="$ORVELLA_TEST_PG_URL"
[[ "$ADMIN_URL" =~ ^postgres(ql)?://([^@/]+)@([^:/]+):([0-9]+)/ ]] || die "cannot read $ADMIN_URL"
PG_USER="${BASH_REMATCH[2]}"
PG_HOST="${BASH_REMATCH[3]}"
PG_PORT="${BASH_REMATCH[4]}"
DB="bench_$$"
DB_URL="postgresql://$PG_USER@$PG_HOST:$PG_PORT/$DB?sslmode=disable"

LOAD_START="$(cut -d' ' -f1 /proc/loadavg)"
WORK="$(mktemp -d /tmp/orvella-bench.XXXXXX)"
SERVER_PID=""
NGINX_PID=""
WIRE_PID=""
BG_PIDS=()
DB_MADE=0
OWN_DBS=()  # databases of a benchmark's own (own_database)

stop_server() {
  [ -n "$SERVER_PID" ] || return 0
  kill -TERM "$SERVER_PID" 2>/dev/null || true
  for _ in $(seq 1 150); do
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}

cleanup() {
  local rc=$?
  set +e
  for p in "${BG_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${BG_PIDS[@]}"; do wait "$p" 2>/dev/null; done
  stop_server
  if [ -n "$WIRE_PID" ]; then
    kill "$WIRE_PID" 2>/dev/null
    wait "$WIRE_PID" 2>/dev/null
  fi
  if [ -n "$NGINX_PID" ]; then
    kill -QUIT "$NGINX_PID" 2>/dev/null
    wait "$NGINX_PID" 2>/dev/null
  fi
  if [ "${ST_OBJECT_MADE:-0}" = 1 ]; then
    python3 "$BENCH/stream_readers.py" delete "${s3args[@]}" >/dev/null 2>&1 || say "object $ST_KEY not removed"
  fi
  [ -z "${NS_STALL_PID:-}" ] || { kill "$NS_STALL_PID" 2>/dev/null; wait "$NS_STALL_PID" 2>/dev/null; }
  [ -z "${NS_UP_PID:-}" ] || ns_stop_upper
  if [ "${NS_OBJECT_MADE:-0}" = 1 ]; then
    python3 "$BENCH/stream_readers.py" delete "${ns_s3args[@]}" >/dev/null 2>&1 || say "object $NS_KEY not removed"
    [ -z "${NS_UP_KEY:-}" ] || python3 "$BENCH/stream_readers.py" delete "${ns_s3args[@]:0:6}" --bucket sync \
      --key "$NS_UP_KEY" >/dev/null 2>&1 || say "object sync/$NS_UP_KEY not removed"
  fi
  if [ "${NS_DB_MADE:-0}" = 1 ]; then
    psql "$ADMIN_URL" -qX -c "DROP DATABASE IF EXISTS $NS_DB WITH (FORCE)" >/dev/null 2>&1 ||
      say "database $NS_DB not dropped"
  fi
  for p in "${OWN_DBS[@]}"; do
    psql "$ADMIN_URL" -qX -c "DROP DATABASE IF EXISTS $p WITH (FORCE)" >/dev/null 2>&1 ||
      say "database $p not dropped"
  done
  if [ "${MON_OBJECTS_MADE:-0}" = 1 ]; then
    python3 "$BENCH/bucket_objects.py" delete "${mon_s3args[@]}" --count "$MON_OBJECTS" --bucket-too \
      >/dev/null 2>&1 || say "objects of $MON_BUCKET not removed"
  fi
  if [ "${UP_OBJECT_MADE:-0}" = 1 ]; then
    python3 "$BENCH/stream_readers.py" delete "${up_s3args[@]}" >/dev/null 2>&1 || say "object sync/$UP_KEY not removed"
  fi
  if [ "$DB_MADE" = 1 ]; then
    psql "$ADMIN_URL" -qX -c "DROP DATABASE IF EXISTS $DB WITH (FORCE)" >/dev/null 2>&1 ||
      say "database $DB not dropped"
  fi
  if [ "$rc" != 0 ]; then
    for f in "$WORK"/server-*.log; do
      [ -f "$f" ] || continue
      say "last lines of $(basename "$f"):"
      tail -n 15 "$f" >&2
    done
  fi
  [ "$SERVICES_STARTED" = 0 ] || bash "$ROOT/scripts/services.sh" stop >&2
  rm -rf "$WORK"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
SERVICES_STARTED=1
bash "$ROOT/scripts/services.sh" start >&2 9>&-
# A stack of the bench's own left running by a run that was killed is taken over as it is: its
# processes get the run's CPUs.
pin_services "$RUN_CPUS" "$PEER_CPUS"
note_services

# A port below the range the kernel hands out to outgoing connections: one of those may be bound
# by a connection without listening, which a probe does not see.
EPHEMERAL_LOW="$(awk '{ print $1 }' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)"
free_port() {
  local p
  for _ in $(seq 1 100); do
    p=$((10000 + RANDOM % (EPHEMERAL_LOW > 12000 ? EPHEMERAL_LOW - 10000 : 2000)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  die "no free port"
}

psql_db() { psql "$DB_URL" -qX -v ON_ERROR_STOP=1 "$@"; }
now_ns() { date +%s%N; }

# CPU time (utime + stime, in clock ticks) of the processes named, all their threads included.
cpu_ticks() {
  local total=0 p rest
  for p in "$@"; do
    rest="$(cut -d')' -f2- "/proc/$p/stat")"
    # fields after "(comm)": state is 3rd overall, utime 14th, stime 15th
    total=$((total + $(echo "$rest" | awk '{print $12 + $13}')))
  done
  echo "$total"
}
TICKS="$(getconf CLK_TCK)"
# Context switches (voluntary and not) of a process, all its threads included.
ctx_switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}
# CPU ticks of each process named, one "pid ticks" a line (processes gone are left out).
ticks_each() {
  local p
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    cut -d')' -f2- "/proc/$p/stat" 2>/dev/null | awk -v p="$p" 'NF { print p, $12 + $13 }'
  done
}
# CPU of this shell's children that ended (wrk, pgbench), in ticks, into CHILD_TICKS: `times`
# in the shell itself (a subshell would count its own).
child_ticks() {
  times >"$WORK/times"
  CHILD_TICKS="$(tail -1 "$WORK/times" | awk -v hz="$TICKS" '{
    n = 0
    for (i = 1; i <= 2; i++) { split($i, a, "m"); n += a[1] * 60 + a[2] }
    printf "%.0f", n * hz }')"
}
# PostgreSQL's CPU so far, in ticks: the postmaster's own and its ended children's (reaped, so in
# its cutime and cstime), with every live child's.
pg_ticks() {
  local pm
  pm="$(pg_pids | head -1)"
  [ -n "$pm" ] || { echo 0; return 0; }
  { cut -d')' -f2- "/proc/$pm/stat" | awk '{ print $12 + $13 + $14 + $15 }'
    ticks_each $(ps -o pid= --ppid "$pm") | awk '{ print $2 }'; } | awk '{ n += $1 } END { print n + 0 }'
}
# PostgreSQL's and the client's CPU over one load: cpu_split_start before it, cpu_split_end
# after it sets SPLIT_PG and SPLIT_CLIENT (µs per request, N requests).
cpu_split_start() {
  S_PG0="$(pg_ticks)"
  child_ticks
  S_CHILD0=$CHILD_TICKS
}
cpu_split_end() {  # requests
  local pg1
  pg1="$(pg_ticks)"
  child_ticks
  SPLIT_PG="$(awk -v t="$((pg1 - S_PG0))" -v hz="$TICKS" -v n="$1" \
    'BEGIN { printf "%.0f", (n > 0 ? t / hz * 1e6 / n : 0) }')"
  SPLIT_CLIENT="$(awk -v t="$((CHILD_TICKS - S_CHILD0))" -v hz="$TICKS" -v n="$1" \
    'BEGIN { printf "%.0f", (n > 0 ? t / hz * 1e6 / n : 0) }')"
}

# The server's cost per request over one wrk run: probe_start before it, probe_end after it sets
# PROBE_TEXT ("N µs CPU, N syscalls, N context switches per request; PostgreSQL N µs, wrk N µs
# CPU per request"). System calls are counted with perf when it is there.
# With BENCH_PERF_DIR: perf_start before a measured load records the server until perf_end.
PERF_REC_PID="" PERF_REC_N=0
perf_start() {  # row, pids (default: the server's), comma-separated
  [ -n "${BENCH_PERF_DIR:-}" ] || return 0
  local pids=${2:-$SERVER_PID}
  PERF_REC_N=$((PERF_REC_N + 1))
  # shellcheck disable=SC2086
  perf record ${BENCH_PERF_ARGS:--F 499 --call-graph dwarf,8192} -p "$pids" \
    -o "$BENCH_PERF_DIR/$1-$PERF_REC_N.data" -- sleep "$SECS" >/dev/null 2>&1 &
  PERF_REC_PID=$!
}
perf_end() {
  [ -n "$PERF_REC_PID" ] || return 0
  wait "$PERF_REC_PID" 2>/dev/null || true
  PERF_REC_PID=""
}
probe_start() {
  P_C0="$(cpu_ticks "$SERVER_PID")" P_X0="$(ctx_switches "$SERVER_PID")" P_PERF=""
  cpu_split_start
  if command -v perf >/dev/null; then
    perf stat -x, -e raw_syscalls:sys_enter -p "$SERVER_PID" -o "$WORK/perf-$1.out" -- sleep "$SECS" \
      >/dev/null 2>&1 &
    P_PERF=$!
  fi
}
probe_end() {  # name, requests
  local c1 x1 calls=""
  c1="$(cpu_ticks "$SERVER_PID")" x1="$(ctx_switches "$SERVER_PID")"
  cpu_split_end "$2"
  if [ -n "$P_PERF" ]; then
    wait "$P_PERF" 2>/dev/null || true
    calls="$(awk -F, '/raw_syscalls:sys_enter/ { print $1 }' "$WORK/perf-$1.out" 2>/dev/null | head -1)"
  fi
  PROBE_CPU_US="$(awk -v c="$((c1 - P_C0))" -v t="$TICKS" -v n="$2" 'BEGIN { printf "%.0f", c / t * 1e6 / n }')"
  PROBE_TEXT="$(awk -v c="$((c1 - P_C0))" -v t="$TICKS" -v x="$((x1 - P_X0))" -v n="$2" -v s="$calls" \
    -v pg="$SPLIT_PG" -v cl="$SPLIT_CLIENT" \
    'BEGIN { printf "%.0f µs CPU, %s syscalls, %.1f context switches per request; PostgreSQL %d µs, wrk %d µs CPU per request",
      c / t * 1e6 / n, (s ~ /^[0-9]+$/ ? sprintf("%.1f", s / n) : "n/a"), x / n, pg, cl }')"
}

# The server's CPU over a window that opens some seconds after the load starts (its uncounted
# first round) and closes when the load ends: cpu_window_start before the load, cpu_window_end
# after it sets CW_TICKS, CW_NS and CW_PCT (per cent of one CPU).
cpu_window_start() {  # name, seconds until the window opens
  ( sleep "$2"; cpu_ticks "$SERVER_PID" >"$WORK/$1.c0"; now_ns >"$WORK/$1.t0" ) &
  CW_PID=$!
  BG_PIDS+=("$CW_PID")
}
cpu_window_end() {  # name
  local c1 t1
  c1="$(cpu_ticks "$SERVER_PID")" t1="$(now_ns)"
  wait "$CW_PID"
  BG_PIDS=()
  CW_TICKS=$((c1 - $(cat "$WORK/$1.c0"))) CW_NS=$((t1 - $(cat "$WORK/$1.t0")))
  CW_PCT="$(awk -v t="$CW_TICKS" -v hz="$TICKS" -v ns="$CW_NS" 'BEGIN { printf "%.1f", 100 * t / hz / (ns / 1e9) }')"
}

status_kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }

# ---- the server ----

PORT="$(free_port)"
BASE="http://127.0.0.1:$PORT"
cat >"$WORK/config.yaml" <<YAML
mode: school
server:
  addr: "127.0.0.1:$PORT"
  io_threads: $IO_THREADS
  worker_threads: 32
  # the login benchmark sends each account's login from an address of its own
  trusted_proxies: ["127.0.0.1/32"]
postgres:
  url: "$DB_URL"
  max_conns: 32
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

# Starts the server; STARTUP_MS is the time from the process start to the first 200 of /info.
# SERVER_CONFIG names another configuration, SERVER_WRAP a command the server runs under.
SERVER_CONFIG="$WORK/config.yaml"
SERVER_WRAP=()
start_server() {
  local name=$1 t0 code
  t0="$(now_ns)"
  "${SERVER_WRAP[@]}" "$BIN" -config "$SERVER_CONFIG" >"$WORK/server-$name.log" 2>&1 9>&- &
  SERVER_PID=$!
  for _ in $(seq 1 6000); do
    code="$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$BASE/api/v1/info" || true)"
    if [ "$code" = 200 ]; then
      STARTUP_MS=$((($(now_ns) - t0) / 1000000))
      note_where "server${SERVER_WHERE:-}" "$SERVER_PID" $(ls "/proc/$SERVER_PID/task")
      return 0
    fi
    kill -0 "$SERVER_PID" 2>/dev/null || die "server ($name) exited during start-up"
    sleep 0.005
  done
  die "server ($name) did not answer /api/v1/info"
}

# A staff account with the bench's password, unless one of that name exists.
seed_staff() {  # username, display name, role
  psql_db <<SQL >/dev/null
CREATE EXTENSION IF NOT EXISTS pgcrypto;
INSERT INTO users (username, password_hash, display_name, role)
  SELECT '$1', crypt('$PASSWORD', gen_salt('bf', 10)), '$2', '$3'
  WHERE NOT EXISTS (SELECT 1 FROM users WHERE username = '$1');
DROP EXTENSION pgcrypto;
SQL
}

login_token() {  # username -> token
  curl -sf -X POST "$BASE/api/v1/auth/login" -H 'Content-Type: application/json' \
    -d "{\"username\":\"$1\",\"password\":\"$PASSWORD\"}" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])'
}

# wrk with bench/wrk.lua; leaves its BENCH line's fields in W_* variables.
run_wrk() {  # name, wrk arguments...
  local name=$1
  shift
  wrk "$@" -s "$BENCH/wrk.lua" >"$WORK/wrk-$name.out" 2>&1 || die "wrk $name failed: $(cat "$WORK/wrk-$name.out")"
  read_wrk "$name"
}
# Two seconds of the same load, not counted: the pool opens its connections and the new
# backends fill their caches (a cold start's p99 reaches a second on a busy machine).
warm() { wrk -t2 -c32 -d2s "$@" >/dev/null 2>&1 || true; }
read_wrk() {
  local line
  line="$(grep '^BENCH ' "$WORK/wrk-$1.out" || true)"
  [ -n "$line" ] || die "wrk $1 printed no result: $(cat "$WORK/wrk-$1.out")"
  W_REQUESTS="$(sed -E 's/.*requests=([0-9]+).*/\1/' <<<"$line")"
  W_RPS="$(sed -E 's/.* rps=([0-9.]+).*/\1/' <<<"$line")"
  W_P50="$(sed -E 's/.*p50_us=([0-9]+).*/\1/' <<<"$line")"
  W_P99="$(sed -E 's/.*p99_us=([0-9]+).*/\1/' <<<"$line")"
  W_NON2XX="$(sed -E 's/.*non2xx=([0-9]+).*/\1/' <<<"$line")"
  W_SOCKERR="$(sed -E 's/.*sockerr=([0-9]+).*/\1/' <<<"$line")"
  if [ "$W_NON2XX" != 0 ] || [ "$W_SOCKERR" != 0 ]; then
    say "warning: wrk $1: $W_NON2XX non-2xx replies, $W_SOCKERR socket errors"
  fi
}

# pgbench over a captured statement list; leaves the transactions per second in PGB_TPS and
# PostgreSQL's and pgbench's own CPU per transaction in PGB_PG_US and PGB_CLIENT_US. One thread
# per client, as the server has a worker thread per pool connection: with fewer threads pgbench
# itself becomes the limit (-j 2 gives a third of -j 32 here).
run_pgbench() {  # name (variables $WORK/<name>.vars), script (default $WORK/<name>.sql)
  local name=$1 script=${2:-$WORK/$1.sql} out defs=() v
  out="$WORK/pgbench-$(basename "$script" .sql).out"
  while IFS= read -r v; do defs+=(-D "$v"); done <"$WORK/$name.vars"
  cpu_split_start
  "$PGBENCH" -h "$PG_HOST" -p "$PG_PORT" -U "$PG_USER" -n -M prepared -c 32 -j 32 -T "$SECS" \
    "${defs[@]}" -f "$script" "$DB" >"$out" 2>&1 ||
    die "pgbench $name failed: $(cat "$out")"
  PGB_TPS="$(sed -nE 's/^tps = ([0-9.]+) .*/\1/p' "$out" | head -1)"
  [ -n "$PGB_TPS" ] || die "pgbench $name printed no tps"
  cpu_split_end "$(sed -nE 's/^number of transactions actually processed: ([0-9]+).*/\1/p' "$out" | head -1)"
  PGB_PG_US=$SPLIT_PG PGB_CLIENT_US=$SPLIT_CLIENT
  if grep -q 'failed' "$out" && ! grep -qE 'number of failed transactions: 0' "$out"; then
    say "warning: pgbench $name: $(grep failed "$out")"
  fi
}
# Both ceilings of a captured request: its statements as the server sends them ($WORK/<name>.sql:
# its round trips, pipelined), then each on its own ($WORK/<name>-each.sql, the ceiling of the
# rows before, kept beside it): CEIL_TPS, CEIL_TEXT; EACH_TPS.
run_ceilings() {  # name
  run_pgbench "$1"
  CEIL_TPS=$PGB_TPS CEIL_TEXT="PostgreSQL $PGB_PG_US µs, pgbench $PGB_CLIENT_US µs CPU per transaction"
  run_pgbench "$1" "$WORK/$1-each.sql"
  EACH_TPS=$PGB_TPS
}

fmt() {  # number with thousands separators, $2 decimals (default 0)
  awk -v n="$1" -v d="${2:-0}" 'BEGIN {
    s = sprintf("%." d "f", n); i = index(s, "."); whole = i ? substr(s, 1, i - 1) : s
    frac = i ? substr(s, i) : ""; out = ""
    while (length(whole) > 3) { out = "," substr(whole, length(whole) - 2) out; whole = substr(whole, 1, length(whole) - 3) }
    print whole out frac }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
exact() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", (b > 0 ? a / b : 0) }'; }  # for verdicts
ge() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
lt() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
verdict() { if "$@"; then echo pass; else echo "**FAIL**"; fi; }
pr_ok() { lt "$PR_P99" 50000 && ! lt 1 "$PR_CPU_MS"; }
sk_ok() { [ "$SK_503" = 0 ] && [ "$SK_RSS_FIRST" -gt 0 ] && ge 1.2 "$(exact "$SK_RSS_END" "$SK_RSS_FIRST")"; }
ms() { awk -v u="$1" 'BEGIN { printf "%.2f ms", u / 1000 }'; }
mib() { echo "$(fmt "$(awk -v k="$1" 'BEGIN { print k / 1024 }')") MiB"; }
mib1() { echo "$(fmt "$(awk -v k="$1" 'BEGIN { print k / 1024 }')" 1) MiB"; }

# One staff GET under wrk (2 threads, 32 connections, after two uncounted seconds) with the
# server's cost per request, then pgbench of its captured statements (run_ceilings): M_RPS,
# M_P50, M_P99, M_BAD, M_COST, M_TPS (as the server sends them), M_CEIL (PostgreSQL's and
# pgbench's CPU beside it), M_TPS_EACH (each statement on its own).
wrk_and_pgbench() {  # name, token, path
  warm -H "Authorization: Bearer $2" "$BASE$3"
  note_services
  note_where server "$SERVER_PID"
  probe_start "$1"
  perf_start "$1"
  run_wrk "$1" -t2 -c32 -d"${SECS}s" -H "Authorization: Bearer $2" "$BASE$3"
  perf_end
  M_RPS=$W_RPS M_P50=$W_P50 M_P99=$W_P99 M_BAD=$((W_NON2XX + W_SOCKERR))
  probe_end "$1" "$W_REQUESTS"
  M_COST="$PROBE_TEXT" M_CPU_US=$PROBE_CPU_US
  run_ceilings "$1"
  M_TPS=$CEIL_TPS M_CEIL="$CEIL_TEXT" M_TPS_EACH=$EACH_TPS
}

# The ratios against a ceiling (/auth/me, /users, /info, the heartbeat burst) are taken in rounds:
# BENCH_ROUNDS (default 3) pairs of the server's measurement and its ceiling's, back to back, so
# that a burst of other work on the machine moves one round, not the row. The row shows the round
# whose ratio is the median (the lower middle of an even count), every round's ratio beside it.
ROUNDS="${BENCH_ROUNDS:-3}"
case "$ROUNDS" in '' | *[!0-9]* | 0) die "BENCH_ROUNDS: not a positive number: $ROUNDS" ;; esac
round_keep() {  # file, exact ratio, variable names: appends one round (its ratio, the values)
  local file=$1 line=$2 v
  shift 2
  for v in "$@"; do line+=" $v=$(printf '%q' "${!v}")"; done
  echo "$line" >>"$file"
}
round_median() {  # file: sets the median round's variables; ROUND_RATIOS lists every round's
  local file=$1 n pick
  n="$(wc -l <"$file")"
  ROUND_RATIOS="$(awk '{ printf "%s%.2f", (NR > 1 ? ", " : ""), $1 }' "$file")"
  pick="$(sort -g -k1,1 "$file" | sed -n "$(((n + 1) / 2))p")"
  eval "${pick#* }"
}
rounds_text() { [ "$ROUNDS" = 1 ] && return 0; echo " (median of $ROUNDS rounds: $ROUND_RATIOS)"; }
# wrk_and_pgbench in rounds: the M_* variables of the median round.
wrk_and_pgbench_rounds() {  # name, token, path
  : >"$WORK/rounds-$1"
  for _ in $(seq 1 "$ROUNDS"); do
    wrk_and_pgbench "$@"
    round_keep "$WORK/rounds-$1" "$(exact "$M_RPS" "$M_TPS")" M_RPS M_P50 M_P99 M_BAD M_COST M_TPS \
      M_CEIL M_TPS_EACH
  done
  round_median "$WORK/rounds-$1"
}

ROWS=()
row() { ROWS+=("| $1 | $2 | $3 | $4 | $5 | $6 |"); }

# ---- database: schema, then the seeded data ----

say "database $DB"
# The cluster is the bench's own and the lock keeps other runs out: a database an interrupted run
# left behind goes.
for stale in $(psql "$ADMIN_URL" -AtX -c "SELECT datname FROM pg_database WHERE datname ~ '^bench_[0-9]+$'"); do
  psql "$ADMIN_URL" -qX -c "DROP DATABASE IF EXISTS $stale WITH (FORCE)" >/dev/null || say "database $stale not dropped"
done
psql "$ADMIN_URL" -qX -v ON_ERROR_STOP=1 -c "CREATE DATABASE $DB" >/dev/null
DB_MADE=1
say "migrating (first server start)"
start_server migrate
stop_server

if seedb; then
say "seeding: $USERS accounts, a class of $STUDENTS students"
psql_db <<SQL >/dev/null
CREATE EXTENSION pgcrypto;
CREATE TEMP TABLE pw AS SELECT crypt('$PASSWORD', gen_salt('bf', 12)) AS hash;
DROP EXTENSION pgcrypto;
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
INSERT INTO users (username, password_hash, display_name, role)
  SELECT 'bench_admin', hash, 'Bench Admin', 'admin' FROM pw;
-- No primary role groups: the next start's backfill gives them.
INSERT INTO users (username, password_hash, display_name, role, subject, email)
  SELECT format('bench_u%s', lpad(i::text, 5, '0')), pw.hash, format('Teacher %s', i),
         (ARRAY['teacher','viewer','exam_staff','grader','proctor','draw_staff'])[1 + i % 6],
         (ARRAY['physics','chemistry','biology'])[1 + i % 3], format('t%s@school.example', i)
  FROM generate_series(1, $USERS) i, pw;
INSERT INTO users (username, password_hash, display_name, role)
  SELECT format('bench_login%s', lpad(i::text, 2, '0')), pw.hash, format('Login %s', i), 'teacher'
  FROM generate_series(1, $LOGIN_USERS) i, pw;
INSERT INTO colleges (name, code) VALUES ('Bench College', 'BC');
INSERT INTO majors (college_id, name, code) SELECT id, 'Bench Major', 'BM' FROM colleges;
INSERT INTO org_classes (major_id, name, grade, enrollment_year)
  SELECT id, 'Bench Class', '2024', 2024 FROM majors;
INSERT INTO org_students (org_class_id, student_no, name, id_card_no, gender, phone, remark)
  SELECT c.id, format('S%s', lpad(i::text, 6, '0')), format('学生%s', i),
         format('1101011990%s', lpad(i::text, 8, '0')), (ARRAY['男','女'])[1 + i % 2],
         format('138%s', lpad(i::text, 8, '0')), ''
  FROM generate_series(1, $STUDENTS) i, org_classes c;
SQL
psql_db -c "VACUUM ANALYZE" >/dev/null
CLASS_ID="$(psql_db -At -c "SELECT id FROM org_classes LIMIT 1")"

fi  # seedb

# ---- the statements one request runs, from PostgreSQL's statement log ----

PG_LOG="$(psql "$ADMIN_URL" -AtX -c "SELECT pg_current_logfile()")"
if [ -n "$PG_LOG" ]; then
  PG_LOG="$(psql "$ADMIN_URL" -AtX -c "SHOW data_directory")/$PG_LOG"
else
  # stderr of the postmaster (pg_ctl -l)
  PG_DATA="$(psql "$ADMIN_URL" -AtX -c "SHOW data_directory")"
  PG_LOG="$(readlink "/proc/$(head -1 "$PG_DATA/postmaster.pid")/fd/2" 2>/dev/null || true)"
fi
[ -n "$PG_LOG" ] && [ -r "$PG_LOG" ] || die "cannot read PostgreSQL's log (tried '$PG_LOG'); run as root or as postgres"
mark() { psql_db -c "SELECT 'orvella-bench-$1'" >/dev/null; }

# ---- what one request sends PostgreSQL, recorded between the two ----

# The ceilings run a request's statements as the server sends them: the server of a capture run
# reaches PostgreSQL through bench/pgwire.py, which records every statement with the round trip
# and the sync point it went in; the line count of the record before and after a request
# brackets it (pgcapture.py --wire).
WIRE="$WORK/wire.jsonl"
: >"$WIRE"
python3 "$BENCH/pgwire.py" --listen 127.0.0.1:0 --port-file "$WORK/wire.port" --upstream "$PG_HOST:$PG_PORT" \
  --out "$WIRE" 9>&- &
WIRE_PID=$!
for _ in $(seq 1 200); do [ -s "$WORK/wire.port" ] && break; sleep 0.05; done
WIRE_PORT="$(cat "$WORK/wire.port" 2>/dev/null)" || die "bench/pgwire.py did not start"
sed "s|^  url: .*|  url: \"postgresql://$PG_USER@127.0.0.1:$WIRE_PORT/$DB?sslmode=disable\"|" \
  "$WORK/config.yaml" >"$WORK/wire.yaml"
wire_lines() { wc -l <"$WIRE"; }
# The statements between two line counts: $WORK/<name>.sql (round trips pipelined),
# <name>-each.sql (each statement on its own) and <name>.vars; prints the statement list.
wire_capture() {  # name, from, to
  python3 "$BENCH/pgcapture.py" --wire "$WIRE" --from "$2" --to "$3" --script "$WORK/$1.sql" \
    --each "$WORK/$1-each.sql" --vars "$WORK/$1.vars"
}
start_wire_server() {  # name
  SERVER_CONFIG="$WORK/wire.yaml"
  start_server "$1"
  SERVER_CONFIG="$WORK/config.yaml"
}

if seedb; then
say "capturing the statements of /auth/me and /users"
start_wire_server capture
TOKEN="$(login_token bench_admin)" || die "login of bench_admin failed"
get() { curl -sf -o /dev/null -H "Authorization: Bearer $TOKEN" "$BASE$1" || die "GET $1 failed"; }
# Each request twice; the second one, as every later one, is captured.
get /api/v1/auth/me; W1="$(wire_lines)"; get /api/v1/auth/me; W2="$(wire_lines)"
get /api/v1/users; W3="$(wire_lines)"; get /api/v1/users; W4="$(wire_lines)"
stop_server
STMTS_ME="$(wire_capture me "$W1" "$W2")"
STMTS_USERS="$(wire_capture users "$W3" "$W4")"
fi  # seedb

if meb; then
# Rounds of A (and B): each server run measures /auth/me and /users under wrk, each followed by
# pgbench of its statements, so every ratio has a ceiling of its own moment.
ME_ROUNDS="$ROUNDS"
BIN_A="$BIN"
SIDES=(A)
[ -z "${BENCH_COMPARE_BIN:-}" ] || { [ -x "$BENCH_COMPARE_BIN" ] || die "$BENCH_COMPARE_BIN is not executable"; SIDES=(A B); }
: >"$WORK/me-rounds.txt"
for round in $(seq 1 "$ME_ROUNDS"); do
  for side in "${SIDES[@]}"; do
    if [ "$side" = A ]; then BIN="$BIN_A"; else BIN="$BENCH_COMPARE_BIN"; fi
    start_server "me-$side-$round"
    TOKEN="$(login_token bench_admin)" || die "login of bench_admin failed"
    for what in me users; do
      path=/api/v1/auth/me
      [ "$what" = me ] || path=/api/v1/users
      wrk_and_pgbench "$what" "$TOKEN" "$path"
      echo "$round $side $what $M_RPS $M_TPS $(ratio "$M_RPS" "$M_TPS") $M_TPS_EACH $(ratio "$M_RPS" "$M_TPS_EACH") $M_BAD $M_P50 $M_P99 $M_COST" >>"$WORK/me-rounds.txt"
      say "round $round $side $what: $(fmt "$M_RPS") req/s, $(fmt "$M_TPS") tps as sent (ratio $(ratio "$M_RPS" "$M_TPS")), $(fmt "$M_TPS_EACH") tps each statement on its own (ratio $(ratio "$M_RPS" "$M_TPS_EACH")); $M_COST; pgbench: $M_CEIL"
    done
    stop_server
  done
done
BIN="$BIN_A"
echo "Rounds (round side request req/s tps ratio tps_each ratio_each failed p50_us p99_us cost):"
cat "$WORK/me-rounds.txt"
echo
echo "Medians over $ME_ROUNDS rounds (A: $BIN_A${BENCH_COMPARE_BIN:+, B: $BENCH_COMPARE_BIN}):"
python3 - "$WORK/me-rounds.txt" <<'PY'
import re, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    f = line.split()
    cost = [float(x) for x in re.findall(r"([0-9.]+) (?:µs CPU|syscalls|context)", line)]
    rows.setdefault((f[1], f[2]), []).append([float(x) for x in f[3:8]] + cost)
for (side, what), vals in sorted(rows.items(), key=lambda kv: (kv[0][1], kv[0][0])):
    med = [statistics.median(v[i] for v in vals) for i in range(len(vals[0]))]
    extra = ""
    if len(med) >= 8:
        extra = f"; {med[5]:.0f} µs CPU, {med[6]:.1f} syscalls, {med[7]:.1f} context switches per request"
    print(f"{side} {what}: ratio {med[2]:.2f} ({med[0]:,.0f} req/s, pgbench {med[1]:,.0f} tps as sent; "
          f"each statement on its own {med[3]:,.0f} tps, ratio {med[4]:.2f}){extra}")
PY
fi  # meb

# ---- 3. /info against nginx serving the same bytes (run by the core benchmarks, or alone) ----

info_vs_nginx() {

say "3. GET /api/v1/info against nginx ($IO_THREADS workers)"
curl -s -D "$WORK/info.headers" -o "$WORK/info.body" "$BASE/api/v1/info"
INFO_TYPE="$(tr -d '\r' <"$WORK/info.headers" | sed -n 's/^[Cc]ontent-[Tt]ype: //p')"
NG="$WORK/nginx"
mkdir -p "$NG/tmp"
chmod 755 "$WORK" "$NG" "$NG/tmp"
NG_PORT="$(free_port)"
# nginx's single-quoted string: backslash and quote escaped; a "$" would start a variable.
NG_BODY="$(sed -e 's/\\/\\\\/g' -e "s/'/\\\\'/g" "$WORK/info.body")"
[[ "$NG_BODY" != *'$'* ]] || die "the info body holds a \$, which nginx's return cannot carry"
cat >"$NG/nginx.conf" <<NGINX
worker_processes $IO_THREADS;
pid $NG/nginx.pid;
error_log $NG/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $NG/tmp/body;
  proxy_temp_path $NG/tmp/proxy;
  fastcgi_temp_path $NG/tmp/fastcgi;
  uwsgi_temp_path $NG/tmp/uwsgi;
  scgi_temp_path $NG/tmp/scgi;
  server {
    listen 127.0.0.1:$NG_PORT;
    location = /api/v1/info {
      default_type "$INFO_TYPE";
      return 200 '$NG_BODY';
    }
  }
}
NGINX
"$NGINX_BIN" -p "$NG" -c "$NG/nginx.conf" -e "$NG/error.log" -g 'daemon off;' &
NGINX_PID=$!
for _ in $(seq 1 200); do
  curl -sf -o /dev/null "http://127.0.0.1:$NG_PORT/api/v1/info" && break
  sleep 0.05
done
curl -s -o "$WORK/nginx.body" "http://127.0.0.1:$NG_PORT/api/v1/info"
cmp -s "$WORK/info.body" "$WORK/nginx.body" || die "nginx does not serve the same body"
NG_PIDS=("$NGINX_PID" $(ps -o pid= --ppid "$NGINX_PID"))

: >"$WORK/rounds-info"
for _ in $(seq 1 "$ROUNDS"); do
  warm "$BASE/api/v1/info"
  c0="$(cpu_ticks "$SERVER_PID")"
  perf_start info
  run_wrk info -t2 -c32 -d"${SECS}s" "$BASE/api/v1/info"
  perf_end
  c1="$(cpu_ticks "$SERVER_PID")"
  INFO_RPS=$W_RPS INFO_REQ=$W_REQUESTS INFO_BAD=$((W_NON2XX + W_SOCKERR))
  INFO_CPU="$(awk -v t=$((c1 - c0)) -v hz="$TICKS" 'BEGIN { printf "%.2f", t / hz }')"

  warm "http://127.0.0.1:$NG_PORT/api/v1/info"
  c0="$(cpu_ticks "${NG_PIDS[@]}")"
  perf_start nginx "$(IFS=,; echo "${NG_PIDS[*]}")"
  run_wrk nginx -t2 -c32 -d"${SECS}s" "http://127.0.0.1:$NG_PORT/api/v1/info"
  perf_end
  c1="$(cpu_ticks "${NG_PIDS[@]}")"
  NG_RPS=$W_RPS NG_REQ=$W_REQUESTS
  NG_CPU="$(awk -v t=$((c1 - c0)) -v hz="$TICKS" 'BEGIN { printf "%.2f", t / hz }')"
  INFO_PER_CPU="$(awk -v r="$INFO_REQ" -v c="$INFO_CPU" 'BEGIN { printf "%.0f", (c > 0 ? r / c : 0) }')"
  NG_PER_CPU="$(awk -v r="$NG_REQ" -v c="$NG_CPU" 'BEGIN { printf "%.0f", (c > 0 ? r / c : 0) }')"
  round_keep "$WORK/rounds-info" "$(exact "$INFO_PER_CPU" "$NG_PER_CPU")" INFO_RPS INFO_REQ INFO_BAD \
    INFO_CPU NG_RPS NG_REQ NG_CPU INFO_PER_CPU NG_PER_CPU
done
kill -QUIT "$NGINX_PID" 2>/dev/null || true
wait "$NGINX_PID" 2>/dev/null || true
NGINX_PID=""
round_median "$WORK/rounds-info"
INFO_RTXT="$(rounds_text)"
}

if infob && ! core && [ -n "${BENCH_COMPARE_BIN:-}" ]; then
  # A/B: each round measures ORVELLA_SERVER_BIN (A), then BENCH_COMPARE_BIN (B), each beside a
  # run of nginx of its own moment.
  [ -x "$BENCH_COMPARE_BIN" ] || die "$BENCH_COMPARE_BIN is not executable"
  INFO_BIN_A="$BIN" INFO_ROUNDS="$ROUNDS" ROUNDS=1
  : >"$WORK/info-ab.txt"
  for round in $(seq 1 "$INFO_ROUNDS"); do
    for side in A B; do
      if [ "$side" = A ]; then BIN="$INFO_BIN_A"; else BIN="$BENCH_COMPARE_BIN"; fi
      start_server "info-$side-$round"
      info_vs_nginx
      stop_server
      echo "$round $side $(ratio "$INFO_PER_CPU" "$NG_PER_CPU") $(ratio "$INFO_RPS" "$NG_RPS") $INFO_PER_CPU $NG_PER_CPU $INFO_RPS $NG_RPS" >>"$WORK/info-ab.txt"
      say "round $round $side: per CPU-s $(ratio "$INFO_PER_CPU" "$NG_PER_CPU") ($INFO_PER_CPU against $NG_PER_CPU req/CPU-s), raw $(ratio "$INFO_RPS" "$NG_RPS") ($INFO_RPS against $NG_RPS req/s)"
    done
  done
  ROUNDS="$INFO_ROUNDS" BIN="$INFO_BIN_A"
  echo "Rounds (round side ratio_per_cpu ratio_raw server_req_per_cpu_s nginx_req_per_cpu_s server_rps nginx_rps):"
  cat "$WORK/info-ab.txt"
  for side in A B; do
    awk -v s="$side" '$2 == s { print $3, $4, $5, $6 }' "$WORK/info-ab.txt" | sort -g | awk -v s="$side" \
      '{ r[NR] = $0 } END { split(r[int((NR + 1) / 2)], m, " "); printf "%s: median per CPU-s ratio %s (server %s, nginx %s req/CPU-s)\n", s, m[1], m[3], m[4] }'
  done
elif infob && ! core; then
  start_server info
  info_vs_nginx
  stop_server
fi

if core; then

# The capture run's start gave the seeded accounts their groups; take them back so that the
# measured start has the whole backfill to do.
psql_db -c "DELETE FROM user_role_groups ur USING users u
  WHERE u.id = ur.user_id AND u.username LIKE 'bench\_%'" >/dev/null
psql_db -c "VACUUM ANALYZE users, user_role_groups" >/dev/null
PENDING="$(psql_db -At -c "SELECT count(*) FROM users u WHERE NOT EXISTS
  (SELECT 1 FROM user_role_groups ur WHERE ur.user_id = u.id AND ur.is_primary)")"

# ---- 5. start-up with the backfill ----

say "5. start-up with $PENDING accounts to backfill"
start_server main
STARTUP_BACKFILL_MS=$STARTUP_MS
LEFT="$(psql_db -At -c "SELECT count(*) FROM users u WHERE NOT EXISTS
  (SELECT 1 FROM user_role_groups ur WHERE ur.user_id = u.id AND ur.is_primary)")"
[ "$LEFT" = 0 ] || say "warning: $LEFT accounts still without a primary group after start-up"
TOKEN="$(login_token bench_admin)" || die "login of bench_admin failed"

# ---- 6. memory after big replies ----

say "6. memory: GET /org/classes/$CLASS_ID/students ($STUDENTS rows), once, then nine more"
STUDENTS_URL="$BASE/api/v1/org/classes/$CLASS_ID/students"
big_get() {
  local out code
  out="$(curl -s -o /dev/null -w '%{http_code} %{size_download}' -H "Authorization: Bearer $TOKEN" \
    "$STUDENTS_URL")"
  code="${out%% *}"
  [ "$code" = 200 ] || { say "GET students answered $out"; return 1; }
  echo "${out##* }"
}
RSS_BEFORE="$(status_kb "$SERVER_PID" VmRSS)"
T0="$(now_ns)"
BIG_BYTES="$(big_get)" || die "class list failed"
BIG_MS=$((($(now_ns) - T0) / 1000000))
HWM_ONE="$(status_kb "$SERVER_PID" VmHWM)"
RSS_ONE="$(status_kb "$SERVER_PID" VmRSS)"
# three one after another, then six at once (several workers)
for _ in 1 2 3; do big_get >/dev/null || die "class list failed"; done
pids=()
for _ in 1 2 3 4 5 6; do
  big_get >/dev/null &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || die "class list failed"; done
sleep 1
RSS_TEN="$(status_kb "$SERVER_PID" VmRSS)"
HWM_TEN="$(status_kb "$SERVER_PID" VmHWM)"

# ---- 1. /auth/me against pgbench of its statements ----

say "1. GET /api/v1/auth/me: wrk, then pgbench ($ROUNDS rounds)"
wrk_and_pgbench_rounds me "$TOKEN" /api/v1/auth/me
ME_RPS=$M_RPS ME_P50=$M_P50 ME_P99=$M_P99 ME_BAD=$M_BAD ME_COST="$M_COST" ME_TPS=$M_TPS
ME_CEIL="$M_CEIL" ME_TPS_EACH=$M_TPS_EACH
ME_RTXT="$(rounds_text)"

# ---- 2. /users against pgbench of its statements ----

say "2. GET /api/v1/users: wrk, then pgbench ($ROUNDS rounds)"
wrk_and_pgbench_rounds users "$TOKEN" /api/v1/users
USERS_RPS=$M_RPS USERS_BAD=$M_BAD USERS_COST="$M_COST" USERS_TPS=$M_TPS
USERS_CEIL="$M_CEIL" USERS_TPS_EACH=$M_TPS_EACH
USERS_RTXT="$(rounds_text)"

# ---- 3. /info against nginx serving the same bytes ----

info_vs_nginx

# ---- 4. /info latency while 32 logins run ----

say "4. GET /api/v1/info p50: idle, then during $LOGIN_USERS concurrent logins"
run_wrk idle -t1 -c1 -d"${SECS}s" "$BASE/api/v1/info"
IDLE_P50=$W_P50
BENCH_LOGIN_USERS="bench_login:$LOGIN_USERS:$PASSWORD" \
  wrk -t2 -c32 -d"$((SECS + 3))s" --timeout 30s -s "$BENCH/wrk.lua" "$BASE/api/v1/auth/login" \
  >"$WORK/wrk-logins.out" 2>&1 &
BG_PIDS+=($!)
sleep 1
run_wrk loaded -t1 -c1 -d"${SECS}s" "$BASE/api/v1/info"
LOADED_P50=$W_P50
wait "${BG_PIDS[0]}" || die "login wrk failed: $(cat "$WORK/wrk-logins.out")"
BG_PIDS=()
read_wrk logins
LOGIN_RPS=$W_RPS LOGIN_BAD=$W_NON2XX

# ---- start-up again, nothing left to backfill (reference for 5) ----

stop_server
say "5. start-up again, nothing to backfill"
start_server again
STARTUP_BASE_MS=$STARTUP_MS
stop_server
fi  # core

# ---- 7. terminal heartbeats: 500 terminals at their pace, a burst, pgbench of its SQL ----

HB_PREFIX="bench-hb-$$-"
HB_TOKEN="tok-"
say "7. seeding $HB_TERMINALS terminals in $HB_ROOMS rooms, each room with a running lesson"
# Rooms "<name> 1".."<name> N" of S seats "01".."S", and a terminal at every seat: terminal i
# ("<prefix><i, three digits>", its token "$HB_TOKEN" and its ID) sits in room i / S + 1 at seat
# i % S + 1.
seed_terminals() {  # room name, rooms, seats a room, terminal prefix
  psql_db <<SQL >/dev/null
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
INSERT INTO labs (name) SELECT format('$1 %s', r) FROM generate_series(1, $2) r;
INSERT INTO seats (lab_id, seat_no)
  SELECT l.id, lpad(s::text, 2, '0') FROM labs l, generate_series(1, $3) s WHERE l.name LIKE '$1 %';
INSERT INTO client_devices (device_id, device_sn, platform, seat_id, status, token_hash, last_seen_at)
  SELECT d.id, 'SN-' || d.id, 'windows', st.id, 'active',
         encode(sha256(convert_to('$HB_TOKEN' || d.id, 'UTF8')), 'hex'), now()
  FROM generate_series(0, $2 * $3 - 1) i
  CROSS JOIN LATERAL (SELECT '$4' || lpad(i::text, 3, '0') AS id) d
  JOIN labs l ON l.name = format('$1 %s', i / $3 + 1)
  JOIN seats st ON st.lab_id = l.id AND st.seat_no = lpad((i % $3 + 1)::text, 2, '0');
SQL
}
# A running lesson in each of the rooms "<name> 1".."<name> N", every seated terminal in it.
seed_lessons() {  # room name, terminal prefix
  psql_db <<SQL >/dev/null
INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes, started_at)
  SELECT id, 'lesson', 'running', name || ' lesson', 45, now() FROM labs WHERE name LIKE '$1 %';
INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)
  SELECT se.id, d.device_id, d.seat_id, st.seat_no, 'running'
  FROM client_devices d JOIN seats st ON st.id = d.seat_id JOIN sessions se ON se.lab_id = st.lab_id
  WHERE d.device_id LIKE '$2%';
SQL
  psql_db -c "VACUUM ANALYZE labs, seats, client_devices, sessions, session_devices" >/dev/null
}
seed_terminals "Bench Room" "$HB_ROOMS" "$((HB_TERMINALS / HB_ROOMS))" "$HB_PREFIX"
seed_lessons "Bench Room" "$HB_PREFIX"
# The terminals' keys in Redis (their online state) removed, for the next run to start clean.
clean_redis() {  # terminal prefix
  redis-cli -h "${ORVELLA_TEST_REDIS_ADDR%:*}" -p "${ORVELLA_TEST_REDIS_ADDR##*:}" --scan \
    --pattern "device:*:$1*" | xargs -r redis-cli -h "${ORVELLA_TEST_REDIS_ADDR%:*}" \
    -p "${ORVELLA_TEST_REDIS_ADDR##*:}" del >/dev/null 2>&1 || true
}
hb_clean_redis() { clean_redis "$HB_PREFIX"; }

if hb; then
say "7. capturing the statements of one heartbeat"
HB_ONE="${HB_PREFIX}000"
heartbeat_once() {
  curl -sf -o /dev/null -X POST "$BASE/api/v1/device/heartbeat" -H 'Content-Type: application/json' \
    -H "X-Device-ID: $HB_ONE" -H "Authorization: Bearer $HB_TOKEN$HB_ONE" \
    -d '{"app_version":"1.0.0","hardware_status":{"camera_top":{"stream_ready":true}},"system_inventory":{"os":"windows 10","ram_gb":8}}' ||
    die "heartbeat of $HB_ONE failed"
}
start_wire_server hbcapture
heartbeat_once; W1="$(wire_lines)"; heartbeat_once; W2="$(wire_lines)"
stop_server
STMTS_HB="$(wire_capture hb "$W1" "$W2")"
# The ceiling spreads its transactions over the terminals as the load does: every parameter that
# held the captured terminal's ID names a random one of them.
python3 - "$WORK/hb.vars" "$HB_ONE" "$HB_PREFIX" "$HB_TERMINALS" "$WORK/hb.sql" "$WORK/hb-each.sql" <<'PY'
import re, sys
varfile, device, prefix, count, *scripts = sys.argv[1:]
names = set()
kept = []
for line in open(varfile, encoding="utf-8").read().splitlines():
    name, _, value = line.partition("=")
    (names.add(name) if value == device else kept.append(line))
expr = f"('{prefix}' || lpad(:hb_k::text, 3, '0'))"
for script in scripts:
    sql = open(script, encoding="utf-8").read()
    sql = re.sub(r":(s\d+_\d+)\b", lambda m: expr if m.group(1) in names else m.group(0), sql)
    open(script, "w", encoding="utf-8").write(f"\\set hb_k random(0, {int(count) - 1})\n" + sql)
open(varfile, "w", encoding="utf-8").write("".join(v + "\n" for v in kept))
PY

start_server heartbeat
hb_clean_redis
say "7. $HB_TERMINALS terminals, a heartbeat each every $HB_INTERVAL s, for $((SECS * 3)) s after one uncounted round"
# The CPU window starts after the uncounted first round (the connections open in it).
cpu_window_start hb "$HB_INTERVAL"
"${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --method POST --path /api/v1/device/heartbeat \
  --body '{"app_version":"1.0.0","hardware_status":{"camera_top":{"stream_ready":true}},"system_inventory":{"os":"windows 10","ram_gb":8}}' \
  --prefix "$HB_PREFIX" --token-prefix "$HB_TOKEN" \
  --count "$HB_TERMINALS" --interval "$HB_INTERVAL" --seconds "$((SECS * 3))" >"$WORK/wrk-hbpaced.out" 2>&1 ||
  die "heartbeat load failed: $(cat "$WORK/wrk-hbpaced.out")"
cpu_window_end hb
read_wrk hbpaced
HBP_RPS=$W_RPS HBP_P50=$W_P50 HBP_P99=$W_P99 HBP_REQ=$W_REQUESTS HBP_BAD=$((W_NON2XX + W_SOCKERR))
HBP_CPU_PCT="$CW_PCT"
HBP_CPU_MS="$(awk -v t="$CW_TICKS" -v hz="$TICKS" -v n="$HBP_REQ" 'BEGIN { printf "%.2f", (n > 0 ? 1000 * t / hz / n : 0) }')"

say "7. heartbeat burst: wrk 2 threads 32 connections over the $HB_TERMINALS terminals, then pgbench ($ROUNDS rounds)"
: >"$WORK/rounds-hb"
# With BENCH_COMPARE_BIN each round measures ORVELLA_SERVER_BIN (A), then that binary (B), both
# beside the round's one ceiling; the row shows A.
HB_SIDES=(A)
if [ -n "${BENCH_COMPARE_BIN:-}" ]; then
  [ -x "$BENCH_COMPARE_BIN" ] || die "$BENCH_COMPARE_BIN is not executable"
  HB_SIDES=(A B)
fi
HB_BIN_A="$BIN"
: >"$WORK/hb-ab.txt"
for round in $(seq 1 "$ROUNDS"); do
  HB_AB=""
  for side in "${HB_SIDES[@]}"; do
  if [ "$side" = A ]; then BIN="$HB_BIN_A"; else BIN="$BENCH_COMPARE_BIN"; fi
  if [ "$round" != 1 ] || [ "$side" != A ]; then
    start_server "hbburst-$side-$round"
    hb_clean_redis
  fi
  BENCH_HEARTBEAT="$HB_PREFIX:$HB_TERMINALS:$HB_TOKEN" warm -s "$BENCH/wrk.lua" "$BASE/api/v1/device/heartbeat"
  note_services
  note_where server "$SERVER_PID"
  c0="$(cpu_ticks "$SERVER_PID")"
  cpu_split_start
  perf_start "hbburst-$side"
  BENCH_HEARTBEAT="$HB_PREFIX:$HB_TERMINALS:$HB_TOKEN" run_wrk hbburst -t2 -c32 -d"${SECS}s" "$BASE/api/v1/device/heartbeat"
  perf_end
  c1="$(cpu_ticks "$SERVER_PID")"
  cpu_split_end "$W_REQUESTS"
  HB_AB+="$side $W_RPS $(awk -v t=$((c1 - c0)) -v hz="$TICKS" -v n="$W_REQUESTS" 'BEGIN { printf "%.3f", (n > 0 ? 1000 * t / hz / n : 0) }') $SPLIT_PG $SPLIT_CLIENT;"
  if [ "$side" = A ]; then
  HBB_RPS=$W_RPS HBB_P50=$W_P50 HBB_P99=$W_P99 HBB_REQ=$W_REQUESTS HBB_BAD=$((W_NON2XX + W_SOCKERR))
  HBB_SPLIT="PostgreSQL $SPLIT_PG µs, wrk $SPLIT_CLIENT µs CPU per heartbeat"
  HBB_CPU_MS="$(awk -v t=$((c1 - c0)) -v hz="$TICKS" -v n="$HBB_REQ" 'BEGIN { printf "%.2f", (n > 0 ? 1000 * t / hz / n : 0) }')"
  fi
  stop_server
  hb_clean_redis
  done
  BIN="$HB_BIN_A"
  run_ceilings hb
  HB_TPS=$CEIL_TPS HB_CEIL="$CEIL_TEXT" HB_TPS_EACH=$EACH_TPS
  IFS=';' read -ra HB_AB_SIDES <<<"$HB_AB"
  for one in "${HB_AB_SIDES[@]}"; do
    read -r side rps cpu pgus wrkus <<<"$one"
    echo "$round $side $(ratio "$rps" "$HB_TPS") $rps $HB_TPS $cpu $pgus $wrkus" >>"$WORK/hb-ab.txt"
    say "round $round $side: $(fmt "$rps") req/s ÷ $(fmt "$HB_TPS") tps = $(ratio "$rps" "$HB_TPS"); $cpu ms server CPU, PostgreSQL $pgus µs, wrk $wrkus µs a heartbeat"
  done
  round_keep "$WORK/rounds-hb" "$(exact "$HBB_RPS" "$HB_TPS")" HBB_RPS HBB_P50 HBB_P99 HBB_BAD \
    HBB_CPU_MS HBB_SPLIT HB_TPS HB_CEIL HB_TPS_EACH
done
if [ "${#HB_SIDES[@]}" = 2 ]; then
  echo "Heartbeat burst rounds (round side ratio req/s tps server_ms_cpu pg_us wrk_us):"
  cat "$WORK/hb-ab.txt"
  for side in A B; do
    awk -v s="$side" '$2 == s { print $3, $6 }' "$WORK/hb-ab.txt" | sort -g | awk -v s="$side" \
      '{ r[NR] = $1; c[NR] = $2 } END { printf "%s: median ratio %s\n", s, r[int((NR + 1) / 2)] }'
    awk -v s="$side" '$2 == s { print $6 }' "$WORK/hb-ab.txt" | sort -g | awk -v s="$side" \
      '{ c[NR] = $1 } END { printf "%s: median server CPU %s ms a heartbeat\n", s, c[int((NR + 1) / 2)] }'
  done
fi
round_median "$WORK/rounds-hb"
HBB_RTXT="$(rounds_text)"
fi  # hb

# ---- 8. push fan-out: the terminals on the websocket, one command to all of them ----

if pushb; then
say "8. push fan-out: $HB_TERMINALS terminals on /api/v1/device/ws, a command to all of them, $PUSH_ROUNDS rounds"
seed_staff bench_push_admin 'Push Admin' admin
start_server push
PUSH_TOKEN="$(login_token bench_push_admin)" || die "login of bench_push_admin failed"
c0="$(cpu_ticks "$SERVER_PID")"
"${TERMINALS[@]}" python3 "$BENCH/push_fanout.py" --url "$BASE" --prefix "$HB_PREFIX" --token-prefix "$HB_TOKEN" \
  --count "$HB_TERMINALS" --rounds "$PUSH_ROUNDS" --admin-token "$PUSH_TOKEN" >"$WORK/push.out" 2>&1 ||
  die "push fan-out failed: $(cat "$WORK/push.out")"
c1="$(cpu_ticks "$SERVER_PID")"
stop_server
hb_clean_redis
PUSH_LINE="$(grep '^PUSH ' "$WORK/push.out" || true)"
[ -n "$PUSH_LINE" ] || die "push fan-out printed no result: $(cat "$WORK/push.out")"
push_field() { sed -E "s/.* $1=([0-9]+).*/\1/" <<<" $PUSH_LINE"; }
PUSH_P50="$(push_field p50_us)" PUSH_P99="$(push_field p99_us)" PUSH_MAX="$(push_field max_us)"
PUSH_REPLY="$(push_field reply_p50_us)" PUSH_SENT="$(push_field sent_min)" PUSH_LOST="$(push_field lost)"
PUSH_CPU_MS="$(awk -v t=$((c1 - c0)) -v hz="$TICKS" -v n="$((PUSH_ROUNDS + 1))" 'BEGIN { printf "%.1f", 1000 * t / hz / n }')"
[ "$PUSH_LOST" = 0 ] || say "warning: push fan-out: $PUSH_LOST deliveries did not arrive"
fi  # pushb

# A paper of single-choice items "Question 1".."Question N" (the key o1, an explanation), the
# first P of them with a picture.
seed_paper() {  # paper name, composition rules, items, of them with a picture
  psql_db <<SQL >/dev/null
INSERT INTO question_banks (name, subject, status, compose_rules) VALUES ('$1', 'physics', 'enabled', '$2');
INSERT INTO question_bank_items (bank_id, question_type, title, body_json, scoring_points, sort_order)
  SELECT b.id, 'single_choice', format('Question %s', i),
         jsonb_build_object(
           'title_segments', jsonb_build_array(jsonb_build_object('type', 'text', 'text', format('Stem of question %s', i)))
             || CASE WHEN i <= $4 THEN jsonb_build_array(jsonb_build_object('type', 'image',
                  'image', jsonb_build_object('bucket', 'videos', 'object_key',
                    format('question-banks/%s/picture-%s.png', b.id, i), 'content_type', 'image/png',
                    'size_bytes', 20480, 'file_name', format('picture-%s.png', i))))
                ELSE '[]'::jsonb END,
           'card_questions', jsonb_build_array(jsonb_build_object('id', 'q1', 'type', 'single_choice',
             'title', 'Choose one', 'options', jsonb_build_array('A', 'B', 'C', 'D'),
             'standard_answer', 'o1',
             'explanation_segments', jsonb_build_array(jsonb_build_object('type', 'text', 'text', 'Because.'))))),
         '[{"title": "correct", "max_score": 2}]'::jsonb, i
  FROM question_banks b, generate_series(1, $3) i WHERE b.name = '$1';
SQL
}

# ---- 9. classroom practice: 500 terminals poll their session with a paper of 30 items ----

if practiceb; then
say "9. classroom practice: a paper of $PR_ITEMS items ($PR_PICTURES pictures) in the $HB_ROOMS lessons"
seed_paper 'Bench practice paper' '{"shuffle_item_order": true, "shuffle_option_order": true}' "$PR_ITEMS" "$PR_PICTURES"
psql_db <<SQL >/dev/null
UPDATE sessions SET question_bank_id = (SELECT id FROM question_banks WHERE name = 'Bench practice paper'),
                    classroom_practice_started_at = now()
  WHERE lab_id IN (SELECT id FROM labs WHERE name LIKE 'Bench Room %');
SQL
psql_db -c "VACUUM ANALYZE question_banks, question_bank_items, sessions" >/dev/null

# Not the first terminal: its seat ID would equal the paper's ID, which the capture tells apart by value.
PR_ONE="${HB_PREFIX}437"
session_once() {
  curl -sf -o "$WORK/practice-session.json" "$BASE/api/v1/device/session" \
    -H "X-Device-ID: $PR_ONE" -H "Authorization: Bearer $HB_TOKEN$PR_ONE" || die "session of $PR_ONE failed"
}
say "9. first poll of every terminal (stores each seat's delivery), then the statements of one poll"
start_server practice0
"${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --path /api/v1/device/session --prefix "$HB_PREFIX" \
  --token-prefix "$HB_TOKEN" --count "$HB_TERMINALS" --once >"$WORK/practice-once.out" 2>&1 ||
  die "first poll failed: $(cat "$WORK/practice-once.out")"
grep -q 'non2xx=0' "$WORK/practice-once.out" || die "first poll: $(cat "$WORK/practice-once.out")"
stop_server
PR_DELIVERED="$(psql_db -At -c "SELECT count(*) FROM session_exam_answers WHERE delivered_items_json IS NOT NULL")"
[ "$PR_DELIVERED" = "$HB_TERMINALS" ] || say "warning: $PR_DELIVERED of $HB_TERMINALS deliveries stored"
psql_db -c "VACUUM ANALYZE session_exam_answers" >/dev/null

psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB SET log_statement = 'all'"
start_server prcapture
session_once
PR_ITEMS_SEEN="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["question_items"]))' "$WORK/practice-session.json")"
[ "$PR_ITEMS_SEEN" = "$PR_ITEMS" ] || die "the session of $PR_ONE carries $PR_ITEMS_SEEN items"
PR_LOG_OFFSET="$(stat -c %s "$PG_LOG")"
mark pr0; session_once; mark pr1; session_once; mark pr2
PR_BACKENDS="$(psql_db -At -c "SELECT string_agg(pid::text, ',') FROM pg_stat_activity
  WHERE datname = current_database() AND pid <> pg_backend_pid()")"
stop_server
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB RESET log_statement"
# The question-bank block's own statements: the paper, its items and equipment, the seat's sheet.
STMTS_PR="$(python3 "$BENCH/pgcapture.py" --log "$PG_LOG" --offset "$PR_LOG_OFFSET" --pids "$PR_BACKENDS" \
  --after orvella-bench-pr1 --before orvella-bench-pr2 --script "$WORK/pr.sql" --vars "$WORK/pr.vars" \
  --keep 'question_bank|session_exam_answers')"
PR_SEAT="$(psql_db -At -c "SELECT seat_id FROM client_devices WHERE device_id = '$PR_ONE'")"
PR_SESSION="$(psql_db -At -c "SELECT session_id FROM session_devices WHERE device_id = '$PR_ONE'")"
PR_SHEETS="$(psql_db -At -c "SELECT max(id) FROM session_exam_answers")"
# Each ceiling transaction reads the sheet of a random one of the seats, as the load does.
python3 - "$WORK/pr.sql" "$WORK/pr.vars" "$PR_SEAT" "$PR_SESSION" "$PR_SHEETS" <<'PY'
import re, sys
script, varfile, seat, session, sheets = sys.argv[1:]
pick = {}
kept = []
for line in open(varfile, encoding="utf-8").read().splitlines():
    name, _, value = line.partition("=")
    if value == seat:
        pick[name] = "(SELECT seat_id FROM session_exam_answers WHERE id = :pr_k)"
    elif value == session:
        pick[name] = "(SELECT session_id FROM session_exam_answers WHERE id = :pr_k)"
    else:
        kept.append(line)
sql = open(script, encoding="utf-8").read()
sql = re.sub(r":(s\d+_\d+)\b", lambda m: pick.get(m.group(1), m.group(0)), sql)
open(script, "w", encoding="utf-8").write(f"\\set pr_k random(1, {sheets})\n" + sql)
open(varfile, "w", encoding="utf-8").write("".join(v + "\n" for v in kept))
PY

start_server practice
hb_clean_redis
say "9. $HB_TERMINALS terminals poll GET /api/v1/device/session every $PR_INTERVAL s for $((SECS * 3)) s after one uncounted round"
cpu_window_start pr "$PR_INTERVAL"
"${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --path /api/v1/device/session --prefix "$HB_PREFIX" \
  --token-prefix "$HB_TOKEN" --count "$HB_TERMINALS" --interval "$PR_INTERVAL" --seconds "$((SECS * 3))" \
  >"$WORK/wrk-practice.out" 2>&1 || die "session poll failed: $(cat "$WORK/wrk-practice.out")"
cpu_window_end pr
read_wrk practice
PR_RPS=$W_RPS PR_P50=$W_P50 PR_P99=$W_P99 PR_REQ=$W_REQUESTS PR_BAD=$((W_NON2XX + W_SOCKERR))
PR_BYTES="$(sed -nE 's/.* bytes=([0-9]+).*/\1/p' "$WORK/wrk-practice.out")"
PR_CPU_PCT="$CW_PCT"
PR_CPU_MS="$(awk -v t="$CW_TICKS" -v hz="$TICKS" -v n="$PR_REQ" 'BEGIN { printf "%.2f", (n > 0 ? 1000 * t / hz / n : 0) }')"
stop_server
hb_clean_redis
run_pgbench pr
PR_TPS=$PGB_TPS
PR_PGB_LAT="$(sed -nE 's/^latency average = ([0-9.]+) ms.*/\1/p' "$WORK/pgbench-pr.out" | head -1)"
fi  # practiceb

# ---- 10. teacher pointer: PUTs at 30/s to a room of 60 terminals, 500 terminals polling ----

if pointerb; then
PTR_PREFIX="bench-ptr-$$-"
say "10. teacher pointer: $PTR_RATE PUTs a second to a room of $PTR_TERMINALS terminals on /api/v1/device/ws, $HB_TERMINALS terminals polling every $PTR_POLL_INTERVAL s"
seed_staff bench_pointer_teacher 'Pointer Teacher' teacher
psql_db <<SQL >/dev/null
INSERT INTO labs (name) VALUES ('Bench Pointer Room');
INSERT INTO seats (lab_id, seat_no)
  SELECT l.id, lpad(s::text, 2, '0') FROM labs l, generate_series(1, $PTR_TERMINALS) s
  WHERE l.name = 'Bench Pointer Room';
INSERT INTO client_devices (device_id, device_sn, platform, seat_id, status, token_hash, last_seen_at)
  SELECT d.id, 'SN-' || d.id, 'windows', st.id, 'active',
         encode(sha256(convert_to('$HB_TOKEN' || d.id, 'UTF8')), 'hex'), now()
  FROM generate_series(0, $PTR_TERMINALS - 1) i
  CROSS JOIN LATERAL (SELECT '$PTR_PREFIX' || lpad(i::text, 3, '0') AS id) d
  JOIN labs l ON l.name = 'Bench Pointer Room'
  JOIN seats st ON st.lab_id = l.id AND st.seat_no = lpad((i + 1)::text, 2, '0');
INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes, started_at)
  SELECT id, 'lesson', 'running', 'Pointer lesson', 45, now() FROM labs WHERE name = 'Bench Pointer Room';
INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)
  SELECT se.id, d.device_id, d.seat_id, st.seat_no, 'running'
  FROM client_devices d JOIN seats st ON st.id = d.seat_id JOIN sessions se ON se.lab_id = st.lab_id
  WHERE d.device_id LIKE '$PTR_PREFIX%';
SQL
PTR_SESSION="$(psql_db -At -c "SELECT s.id FROM sessions s JOIN labs l ON l.id = s.lab_id WHERE l.name = 'Bench Pointer Room'")"
start_server pointer
PTR_TOKEN="$(login_token bench_pointer_teacher)" || die "login of bench_pointer_teacher failed"
PTR_SECS=$((SECS * 3))
c0="$(cpu_ticks "$SERVER_PID")"
t0="$(now_ns)"
"${TERMINALS[@]}" python3 "$BENCH/pointer_room.py" poll --url "$BASE" --prefix "$HB_PREFIX" --token-prefix "$HB_TOKEN" \
  --count "$HB_TERMINALS" --interval "$PTR_POLL_INTERVAL" --seconds "$PTR_SECS" >"$WORK/ptr-poll.out" 2>&1 &
BG_PIDS+=($!)
# The pointer run starts once every poller has begun (the pollers' first interval is not counted).
sleep "$PTR_POLL_INTERVAL"
"${TERMINALS[@]}" python3 "$BENCH/pointer_room.py" pointer --url "$BASE" --prefix "$PTR_PREFIX" --token-prefix "$HB_TOKEN" \
  --count "$PTR_TERMINALS" --session "$PTR_SESSION" --admin-token "$PTR_TOKEN" --rate "$PTR_RATE" \
  --seconds "$((PTR_SECS - 1))" >"$WORK/ptr-pointer.out" 2>&1 ||
  die "pointer run failed: $(cat "$WORK/ptr-pointer.out")"
wait "${BG_PIDS[0]}" || die "poll run failed: $(cat "$WORK/ptr-poll.out")"
BG_PIDS=()
c1="$(cpu_ticks "$SERVER_PID")"
t1="$(now_ns)"
stop_server
hb_clean_redis
PTR_LINE="$(grep '^POINTER ' "$WORK/ptr-pointer.out" || true)"
[ -n "$PTR_LINE" ] || die "pointer run printed no result: $(cat "$WORK/ptr-pointer.out")"
ptr_field() { sed -E "s/.* $1=([0-9.]+).*/\1/" <<<" $PTR_LINE"; }
PTR_P50="$(ptr_field p50_us)" PTR_P99="$(ptr_field p99_us)" PTR_MAX="$(ptr_field max_us)"
PTR_REPLY50="$(ptr_field reply_p50_us)" PTR_REPLY99="$(ptr_field reply_p99_us)"
PTR_PUTS="$(ptr_field puts)" PTR_ACHIEVED="$(ptr_field rate)" PTR_LOST="$(ptr_field lost)"
[ "$PTR_LOST" = 0 ] || say "warning: teacher pointer: $PTR_LOST deliveries did not arrive"
poll_field() {  # path, field
  grep "^BENCH path=$1 " "$WORK/ptr-poll.out" | sed -E "s/.* $2=([0-9.]+).*/\1/"
}
POLL_RPS="$(poll_field all rps)" POLL_P50="$(poll_field all p50_us)" POLL_P99="$(poll_field all p99_us)"
[ -n "$POLL_RPS" ] || die "poll run printed no result: $(cat "$WORK/ptr-poll.out")"
POLL_BAD=$(($(poll_field all non2xx) + $(poll_field all sockerr)))
POLL_DETAIL=""
for p in live-share whiteboard teacher-pointer; do
  POLL_DETAIL+="; $p p50 $(ms "$(poll_field "/api/v1/device/$p" p50_us)"), p99 $(ms "$(poll_field "/api/v1/device/$p" p99_us)")"
  bad=$(($(poll_field "/api/v1/device/$p" non2xx) + $(poll_field "/api/v1/device/$p" sockerr)))
  [ "$bad" = 0 ] || POLL_DETAIL+=" ($bad failed)"
done
PTR_CPU_PCT="$(awk -v t=$((c1 - c0)) -v hz="$TICKS" -v ns=$((t1 - t0)) 'BEGIN { printf "%.1f", 100 * t / hz / (ns / 1e9) }')"
fi  # pointerb

# ---- 11. slow stream readers: /auth/me and heartbeats beside 200 object streams at 256 kB/s ----

if streamsb; then
say "11. streams: $ST_READERS clients reading an object at $((ST_RATE / 1024)) kB/s, beside /auth/me and heartbeats"
seed_staff bench_stream_admin 'Stream Admin' admin
ST_EXP="$(psql_db -At -c "INSERT INTO experiments (name, subject, status, enabled_at)
  VALUES ('Bench streams', 'physics', 'enabled', now()) RETURNING id" | head -1)"
# An enabled experiment's object in the terminals' bucket: both routes may serve it.
ST_KEY="experiments/$ST_EXP/bench-stream-$$.mp4"
s3args=(--endpoint "$ORVELLA_TEST_S3_ENDPOINT" --access-key "$ORVELLA_TEST_S3_ACCESS_KEY"
  --secret-key "$ORVELLA_TEST_S3_SECRET_KEY" --bucket videos --key "$ST_KEY")
python3 "$BENCH/stream_readers.py" put "${s3args[@]}" --size $((ST_OBJECT_MB << 20)) ||
  die "storing the object failed"
ST_OBJECT_MADE=1
ST_QUERY="bucket=videos&key=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$ST_KEY")"
start_server streams
hb_clean_redis
ST_TOKEN="$(login_token bench_stream_admin)" || die "login of bench_stream_admin failed"
ST_SECS=$((SECS * 2))
# Heartbeats of the 500 seeded terminals every 5 s and /auth/me of 50 callers every 0.5 s (100
# requests a second each), at once, for ST_SECS after one uncounted round; p99 of each.
st_probes() {  # name
  "${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --method POST --path /api/v1/device/heartbeat \
    --body '{"app_version":"1.0.0"}' --prefix "$HB_PREFIX" --token-prefix "$HB_TOKEN" \
    --count "$HB_TERMINALS" --interval "$HB_INTERVAL" --seconds "$ST_SECS" >"$WORK/wrk-st-hb-$1.out" 2>&1 &
  local hb_pid=$!
  "${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --path /api/v1/auth/me --prefix bench-me- \
    --bearer "$ST_TOKEN" --count "$ST_ME_CLIENTS" --interval 0.5 --seconds "$((ST_SECS + HB_INTERVAL - 1))" \
    >"$WORK/wrk-st-me-$1.out" 2>&1 || die "/auth/me load failed: $(cat "$WORK/wrk-st-me-$1.out")"
  wait "$hb_pid" || die "heartbeat load failed: $(cat "$WORK/wrk-st-hb-$1.out")"
  read_wrk "st-hb-$1"
  ST_HB_P99=$W_P99 ST_HB_BAD=$((W_NON2XX + W_SOCKERR))
  read_wrk "st-me-$1"
  ST_ME_P99=$W_P99 ST_ME_BAD=$((W_NON2XX + W_SOCKERR))
}
# A first pass warms the new server (its database connections open on first use), uncounted.
st_probes warm
st_probes idle
ST_HB_IDLE=$ST_HB_P99 ST_ME_IDLE=$ST_ME_P99 ST_IDLE_BAD=$((ST_HB_BAD + ST_ME_BAD))
ST_THREADS_BEFORE="$(status_kb "$SERVER_PID" Threads)"
# The readers: half as terminals on /api/v1/device/media/object, half as staff on
# /api/v1/media/object, each half in a process of its own.
ST_HALF=$((ST_READERS / 2))
ST_READ_SECS=$((ST_SECS + HB_INTERVAL + 120))  # ended (TERM) once the probes are done
"${TERMINALS[@]}" python3 "$BENCH/stream_readers.py" read --url "$BASE" --path "/api/v1/device/media/object?$ST_QUERY" \
  --count "$ST_HALF" --rate "$ST_RATE" --seconds "$ST_READ_SECS" --prefix "$HB_PREFIX" \
  --token-prefix "$HB_TOKEN" --ready-file "$WORK/st-ready-1" >"$WORK/st-read-1.out" 2>&1 &
BG_PIDS+=($!)
"${TERMINALS[@]}" python3 "$BENCH/stream_readers.py" read --url "$BASE" --path "/api/v1/media/object?$ST_QUERY" \
  --count "$((ST_READERS - ST_HALF))" --rate "$ST_RATE" --seconds "$ST_READ_SECS" \
  --bearer "$ST_TOKEN" --ready-file "$WORK/st-ready-2" >"$WORK/st-read-2.out" 2>&1 &
BG_PIDS+=($!)
for _ in $(seq 1 300); do
  [ -s "$WORK/st-ready-1" ] && [ -s "$WORK/st-ready-2" ] && break
  sleep 0.1
done
[ -s "$WORK/st-ready-1" ] && [ -s "$WORK/st-ready-2" ] ||
  die "the readers did not all start: $(cat "$WORK"/st-read-*.out)"
# The server's threads, sampled while the readers read.
( most=0
  while kill -0 "$SERVER_PID" 2>/dev/null; do
    n="$(status_kb "$SERVER_PID" Threads)"
    [ "${n:-0}" -gt "$most" ] && most=$n && echo "$most" >"$WORK/st-threads"
    sleep 0.5
  done ) &
ST_SAMPLER=$!
BG_PIDS+=($ST_SAMPLER)
st_probes loaded
ST_HB_LOADED=$ST_HB_P99 ST_ME_LOADED=$ST_ME_P99 ST_LOADED_BAD=$((ST_HB_BAD + ST_ME_BAD))
ST_THREADS_MOST="$(cat "$WORK/st-threads" 2>/dev/null || echo 0)"
# The readers stop (TERM) and tell what they read.
for p in "${BG_PIDS[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
for p in "${BG_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
BG_PIDS=()
st_field() { cat "$WORK"/st-read-*.out | sed -nE "s/^STREAMS .* $1=([0-9]+).*/\1/p" | awk '{ n += $1 } END { print n + 0 }'; }
ST_BYTES="$(st_field bytes)" ST_STARTED="$(st_field started)"
ST_READ_BAD=$(($(st_field non200) + $(st_field errors)))
ST_KBPS="$(cat "$WORK"/st-read-*.out | sed -nE 's/^STREAMS .* kBps_per_reader=([0-9]+).*/\1/p' |
  awk '{ n += $1; c++ } END { printf "%.0f", c ? n / c : 0 }')"
stop_server
hb_clean_redis
python3 "$BENCH/stream_readers.py" delete "${s3args[@]}" || true
ST_OBJECT_MADE=0
fi  # streamsb

# ---- 12. the exam task list: 500 tasks with groups, slots, sessions, candidates and submissions ----

if examb; then
# Task k is the k-th "Bench Exam"; its status follows k % 4 (grouping, scheduled with pending
# sessions, active with one pending and three finished sessions, finished) and every task has two
# room groups of two slots, five candidates a slot, and five submissions (two reviewed) a
# finished session, so the list's counts and its display and grading statuses all have rows to
# read.
ex_seed() {  # first and last task number
  psql_db <<SQL >/dev/null
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
INSERT INTO labs (name) SELECT format('Bench Exam Room %s', g) FROM generate_series(1, 2) g
  WHERE NOT EXISTS (SELECT 1 FROM labs WHERE name = format('Bench Exam Room %s', g));
INSERT INTO exam_tasks (name, subject, grade_level, status, duration_minutes)
  SELECT format('Bench Exam %s', k), (ARRAY['physics','chemistry','biology'])[1 + k % 3], '初三',
         (ARRAY['grouping','scheduled','active','finished'])[1 + k % 4], 45
  FROM generate_series($1, $2) k;
CREATE TEMP TABLE bt AS SELECT t.id, k FROM generate_series($1, $2) k
  JOIN exam_tasks t ON t.name = format('Bench Exam %s', k);
INSERT INTO exam_groups (exam_task_id, name, lab_id, sort_order)
  SELECT bt.id, format('Group %s', g), l.id, g FROM bt CROSS JOIN generate_series(1, 2) g
  JOIN labs l ON l.name = format('Bench Exam Room %s', g);
INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title)
  SELECT g.exam_task_id, g.id, (g.sort_order - 1) * 2 + n, format('Slot %s', n)
  FROM exam_groups g JOIN bt ON bt.id = g.exam_task_id CROSS JOIN generate_series(1, 2) n;
INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes)
  SELECT g.lab_id, 'exam',
         CASE WHEN bt.k % 4 = 1 OR (bt.k % 4 = 2 AND sl.slot_no = 1) THEN 'pending' ELSE 'finished' END,
         'Bench Exam Slot ' || sl.id, 45
  FROM exam_slots sl JOIN bt ON bt.id = sl.exam_task_id JOIN exam_groups g ON g.id = sl.exam_group_id
  WHERE bt.k % 4 <> 0;
UPDATE exam_slots sl SET session_id = s.id,
       status = CASE s.status WHEN 'pending' THEN 'session_created' ELSE s.status END
  FROM sessions s, bt WHERE bt.id = sl.exam_task_id AND s.title = 'Bench Exam Slot ' || sl.id;
INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, name, student_no, seat_no)
  SELECT sl.exam_task_id, sl.exam_group_id, sl.id, format('考生%s-%s', sl.id, i),
         format('B%s-%s', sl.id, i), lpad(i::text, 2, '0')
  FROM exam_slots sl JOIN bt ON bt.id = sl.exam_task_id CROSS JOIN generate_series(1, 5) i;
INSERT INTO submissions (session_id, device_id, seat_no, status)
  SELECT s.id, format('bench-ex-%s-%s', s.id, i), lpad(i::text, 2, '0'),
         CASE WHEN i <= 2 THEN 'reviewed' ELSE 'submitted' END
  FROM exam_slots sl JOIN bt ON bt.id = sl.exam_task_id JOIN sessions s ON s.id = sl.session_id
  CROSS JOIN generate_series(1, 5) i WHERE s.status = 'finished';
SQL
  psql_db -c "VACUUM ANALYZE exam_tasks, exam_groups, exam_slots, exam_candidates, sessions, submissions" >/dev/null
}
# The statements of one GET /api/v1/exam-tasks (the second of two) into EX_STMTS and
# $WORK/ex-<name>.sql, -each.sql and .vars, their number into EX_COUNT.
ex_capture() {  # name
  local w1 w2
  start_wire_server "ex$1"
  EX_TOKEN="$(login_token bench_exam_admin)" || die "login of bench_exam_admin failed"
  ex_get() {
    curl -sf -o /dev/null -H "Authorization: Bearer $EX_TOKEN" "$BASE/api/v1/exam-tasks" ||
      die "GET /api/v1/exam-tasks failed"
  }
  ex_get; w1="$(wire_lines)"; ex_get; w2="$(wire_lines)"
  stop_server
  EX_STMTS="$(wire_capture "ex-$1" "$w1" "$w2")"
  EX_COUNT="$(grep -cE '^  [0-9]+\. ' <<<"$EX_STMTS")"
}

say "12. seeding $EX_FEW exam tasks, an exam administrator"
psql_db <<SQL >/dev/null
CREATE EXTENSION IF NOT EXISTS pgcrypto;
INSERT INTO users (username, password_hash, display_name, role)
  SELECT 'bench_exam_admin', crypt('$PASSWORD', gen_salt('bf', 12)), 'Bench Exam Admin', 'admin';
DROP EXTENSION pgcrypto;
SQL
ex_seed 1 "$EX_FEW"
say "12. the statements of GET /api/v1/exam-tasks with $EX_FEW tasks"
ex_capture few
EX_FEW_COUNT=$EX_COUNT
say "12. seeding up to $EX_TASKS exam tasks"
ex_seed "$((EX_FEW + 1))" "$EX_TASKS"
say "12. the statements of GET /api/v1/exam-tasks with $EX_TASKS tasks"
ex_capture all
EX_ALL_COUNT=$EX_COUNT
STMTS_EX="$EX_STMTS"

say "12. GET /api/v1/exam-tasks ($EX_TASKS tasks): wrk, then pgbench of its statements"
start_server examtasks
EX_TOKEN="$(login_token bench_exam_admin)" || die "login of bench_exam_admin failed"
EX_BYTES="$(curl -sf -o "$WORK/ex-reply.json" -w '%{size_download}' -H "Authorization: Bearer $EX_TOKEN" \
  "$BASE/api/v1/exam-tasks")" || die "GET /api/v1/exam-tasks failed"
EX_ITEMS="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["items"]))' "$WORK/ex-reply.json")"
[ "$EX_ITEMS" = "$EX_TASKS" ] || say "warning: the list has $EX_ITEMS items, not $EX_TASKS"
wrk_and_pgbench ex-all "$EX_TOKEN" /api/v1/exam-tasks
EX_RPS=$M_RPS EX_P50=$M_P50 EX_P99=$M_P99 EX_BAD=$M_BAD EX_COST="$M_COST" EX_CPU_US=$M_CPU_US EX_TPS=$M_TPS
EX_CEIL="$M_CEIL" EX_TPS_EACH=$M_TPS_EACH
stop_server
fi  # examb
# ---- 13. candidate CSV import: 1,000 and 5,000 candidates into one exam task over HTTP ----

if candb; then
say "13. candidate CSV import of $CI_SMALL and $CI_ROWS rows"
psql_db <<SQL >/dev/null
CREATE EXTENSION IF NOT EXISTS pgcrypto;
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
INSERT INTO users (username, password_hash, display_name, role)
  SELECT 'bench_ci_admin', crypt('$PASSWORD', gen_salt('bf', 10)), 'Bench Import', 'admin'
  ON CONFLICT DO NOTHING;
DROP EXTENSION pgcrypto;
SQL
ci_run() {  # log name, rounds -> lines "rows=N ms=T imported=I failed=F task=ID"
  local token args=() i
  token="$(login_token bench_ci_admin)" || die "login of bench_ci_admin failed"
  for i in $(seq 1 "$2"); do args+=(--rows "$CI_SMALL" --rows "$CI_ROWS"); done
  python3 "$BENCH/candidate_import.py" run --base "$BASE" --token "$token" "${args[@]}" \
    >"$WORK/ci-$1.out" || die "candidate import ($1) failed: $(cat "$WORK/ci-$1.out")"
  for n in "$CI_SMALL" "$CI_ROWS"; do
    [ "$(ci_field "$1" "$n" bad)" = 0 ] || die "import of $n rows: $(cat "$WORK/ci-$1.out")"
  done
}
# Over the imports of n rows: "ms" the fastest time, "bad" how many did not import every row.
ci_field() { awk -v n="$2" -v k="$3" '
  { for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    if (f["rows"] != n) next
    if (best == "" || f["ms"] + 0 < best) best = f["ms"] + 0
    if (f["imported"] != n || f["failed"] != 0) bad++ }
  END { if (k == "ms") print best; else print bad + 0 }' "$WORK/ci-$1.out"; }

# Timed without the statement log: three imports of each size, alternating, the fastest of each
# counted (the machine is shared; a quadratic import would show in the ratio whatever the noise).
start_server candimport
CI_C0="$(cpu_ticks "$SERVER_PID")"
ci_run timed 3
CI_C1="$(cpu_ticks "$SERVER_PID")"
stop_server
CI_SMALL_MS="$(ci_field timed "$CI_SMALL" ms)"
CI_MS="$(ci_field timed "$CI_ROWS" ms)"

# Counted with the statement log: every statement the server's backends ran during one import of
# each size (the task's and its group's creation included).
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB SET log_statement = 'all'"
start_server candcount
CI_TOKEN="$(login_token bench_ci_admin)" || die "login of bench_ci_admin failed"
CI_OFF0="$(stat -c %s "$PG_LOG")"
python3 "$BENCH/candidate_import.py" run --base "$BASE" --token "$CI_TOKEN" --rows "$CI_SMALL" \
  >"$WORK/ci-count-small.out" || die "counted import failed: $(cat "$WORK/ci-count-small.out")"
CI_OFF1="$(stat -c %s "$PG_LOG")"
python3 "$BENCH/candidate_import.py" run --base "$BASE" --token "$CI_TOKEN" --rows "$CI_ROWS" \
  >"$WORK/ci-count.out" || die "counted import failed: $(cat "$WORK/ci-count.out")"
CI_OFF2="$(stat -c %s "$PG_LOG")"
CI_BACKENDS="$(psql_db -At -c "SELECT string_agg(pid::text, ',') FROM pg_stat_activity
  WHERE datname = current_database() AND pid <> pg_backend_pid()")"
stop_server
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB RESET log_statement"
ci_count() { python3 "$BENCH/candidate_import.py" count --log "$PG_LOG" --offset "$1" --end "$2" --pids "$CI_BACKENDS"; }
CI_PER_ROW="$(awk -v s="$(ci_count "$CI_OFF1" "$CI_OFF2")" -v r="$CI_ROWS" 'BEGIN { printf "%.3f", s / r }')"
CI_SMALL_PER_ROW="$(awk -v s="$(ci_count "$CI_OFF0" "$CI_OFF1")" -v r="$CI_SMALL" 'BEGIN { printf "%.3f", s / r }')"
CI_MS_PER_ROW="$(awk -v t="$CI_MS" -v r="$CI_ROWS" 'BEGIN { printf "%.3f", t / r }')"
CI_SMALL_MS_PER_ROW="$(awk -v t="$CI_SMALL_MS" -v r="$CI_SMALL" 'BEGIN { printf "%.3f", t / r }')"
CI_CPU_MS_PER_ROW="$(awk -v c="$((CI_C1 - CI_C0))" -v t="$TICKS" -v r="$((3 * (CI_SMALL + CI_ROWS)))" 'BEGIN { printf "%.3f", c / t * 1000 / r }')"
fi  # candb

# ---- 14. exam day: 480 seated terminals in 12 running exams, then the 12 exams end at once ----

if edb; then
ED_PREFIX="bench-ed-$$-"
ED_TERMINALS=$((ED_ROOMS * ED_SEATS))
say "14. seeding $ED_ROOMS exam rooms of $ED_SEATS seats, each with a running exam of a fixed $ED_ITEMS-item paper and a verified candidate at every seat"
# Room r holds exam task r: one room group, one slot whose session runs (45 minutes, started
# now), a candidate at every seat, verified on the seat's row.
seed_terminals "Bench Exam Day Room" "$ED_ROOMS" "$ED_SEATS" "$ED_PREFIX"
seed_paper 'Bench exam-day paper' '{}' "$ED_ITEMS" 0
psql_db <<SQL >/dev/null
INSERT INTO exam_tasks (name, subject, grade_level, status, duration_minutes)
  SELECT format('Bench Exam Day %s', r), 'physics', '初三', 'active', 45 FROM generate_series(1, $ED_ROOMS) r;
INSERT INTO exam_groups (exam_task_id, name, lab_id, sort_order)
  SELECT t.id, 'Group 1', l.id, 1 FROM generate_series(1, $ED_ROOMS) r
  JOIN exam_tasks t ON t.name = format('Bench Exam Day %s', r)
  JOIN labs l ON l.name = format('Bench Exam Day Room %s', r);
INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes, started_at, question_bank_id)
  SELECT l.id, 'exam', 'running', l.name || ' exam', 45, now(),
         (SELECT id FROM question_banks WHERE name = 'Bench exam-day paper')
  FROM labs l WHERE l.name LIKE 'Bench Exam Day Room %';
INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title, status, session_id)
  SELECT g.exam_task_id, g.id, 1, 'Slot 1', 'running', s.id
  FROM exam_groups g JOIN exam_tasks t ON t.id = g.exam_task_id AND t.name LIKE 'Bench Exam Day %'
  JOIN sessions s ON s.lab_id = g.lab_id AND s.session_type = 'exam';
INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, name, student_no, seat_no)
  SELECT sl.exam_task_id, sl.exam_group_id, sl.id, format('考生%s-%s', sl.id, st.seat_no),
         format('ED%s-%s', sl.id, st.seat_no), st.seat_no
  FROM exam_slots sl JOIN sessions s ON s.id = sl.session_id AND s.title LIKE 'Bench Exam Day Room %'
  JOIN seats st ON st.lab_id = s.lab_id;
INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status, verified_candidate_id)
  SELECT s.id, d.device_id, d.seat_id, st.seat_no, 'running', c.id
  FROM client_devices d JOIN seats st ON st.id = d.seat_id
  JOIN sessions s ON s.lab_id = st.lab_id AND s.session_type = 'exam'
  JOIN exam_slots sl ON sl.session_id = s.id
  JOIN exam_candidates c ON c.exam_slot_id = sl.id AND c.seat_no = st.seat_no
  WHERE d.device_id LIKE '$ED_PREFIX%';
SQL
psql_db -c "VACUUM ANALYZE labs, seats, client_devices, question_banks, question_bank_items, exam_tasks,
  exam_groups, exam_slots, exam_candidates, sessions, session_devices" >/dev/null
ED_SESSIONS="$(psql_db -At -c "SELECT string_agg(id::text, ',') FROM sessions WHERE title LIKE 'Bench Exam Day Room %'")"
ED_ROWS="$(psql_db -At -c "SELECT count(*) FROM session_devices WHERE session_id IN ($ED_SESSIONS) AND verified_candidate_id IS NOT NULL")"
[ "$ED_ROWS" = "$ED_TERMINALS" ] || die "$ED_ROWS of $ED_TERMINALS seats seeded with a verified candidate"
# A draft answering every item of the paper (the same item IDs at every seat: a fixed paper).
ED_BODY="$(psql_db -At -c "SELECT jsonb_build_object('answers', jsonb_object_agg(i.id::text,
    jsonb_build_object('q1', 'o' || (1 + i.sort_order % 4))))::text
  FROM question_bank_items i JOIN question_banks b ON b.id = i.bank_id WHERE b.name = 'Bench exam-day paper'")"

# (a) The exams under way: every terminal polls its session and saves its draft at its pace. The
# save load's first interval (every connection opens in it) is not counted; the polls' counted
# time is the same window (their own first rounds, and the first saves beside them, uncounted).
ED_SECS=$((SECS * 3))
start_server examday
say "14. $ED_TERMINALS terminals: GET /api/v1/device/session every $ED_POLL_INTERVAL s and PUT /api/v1/device/exam-answers every $ED_SAVE_INTERVAL s, for $ED_SECS s after one uncounted round"
cpu_window_start ed "$ED_SAVE_INTERVAL"
"${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --path /api/v1/device/session --prefix "$ED_PREFIX" \
  --token-prefix "$HB_TOKEN" --count "$ED_TERMINALS" --interval "$ED_POLL_INTERVAL" \
  --warmup "$ED_SAVE_INTERVAL" --seconds "$ED_SECS" >"$WORK/wrk-edpoll.out" 2>&1 &
ED_POLL_PID=$!
BG_PIDS+=("$ED_POLL_PID")
"${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --method PUT --path /api/v1/device/exam-answers \
  --body "$ED_BODY" --prefix "$ED_PREFIX" --token-prefix "$HB_TOKEN" --count "$ED_TERMINALS" \
  --interval "$ED_SAVE_INTERVAL" --seconds "$ED_SECS" >"$WORK/wrk-edsave.out" 2>&1 ||
  die "draft save load failed: $(cat "$WORK/wrk-edsave.out")"
wait "$ED_POLL_PID" || die "session poll load failed: $(cat "$WORK/wrk-edpoll.out")"
cpu_window_end ed
read_wrk edpoll
EDP_RPS=$W_RPS EDP_P50=$W_P50 EDP_P99=$W_P99 EDP_REQ=$W_REQUESTS EDP_BAD=$((W_NON2XX + W_SOCKERR))
EDP_BYTES="$(sed -nE 's/.* bytes=([0-9]+).*/\1/p' "$WORK/wrk-edpoll.out")"
read_wrk edsave
EDS_RPS=$W_RPS EDS_P50=$W_P50 EDS_P99=$W_P99 EDS_REQ=$W_REQUESTS EDS_BAD=$((W_NON2XX + W_SOCKERR))
ED_CPU_PCT="$CW_PCT"
ED_CPU_MS="$(awk -v t="$CW_TICKS" -v hz="$TICKS" -v ns="$CW_NS" -v p="$EDP_RPS" -v s="$EDS_RPS" \
  'BEGIN { n = (p + s) * ns / 1e9; printf "%.2f", (n > 0 ? 1000 * t / hz / n : 0) }')"
ED_DRAFTS="$(psql_db -At -c "SELECT count(*) FROM session_exam_answers WHERE session_id IN ($ED_SESSIONS) AND status = 'draft'")"
[ "$ED_DRAFTS" = "$ED_TERMINALS" ] || say "warning: $ED_DRAFTS of $ED_TERMINALS draft sheets stored"
stop_server
clean_redis "$ED_PREFIX"

# (b) The end: every exam's common time is set to run out within one second of each other,
# ED_LEAD seconds ahead; the server's exam timer arms them at its start and hands in every seat
# when they run out. Measured: from the first exam's end until every seat's submission and
# answer sheet read "submitted" and every session is finished (the database polled), while the
# terminals keep polling their session.
psql_db -c "UPDATE sessions SET started_at = now() - interval '45 minutes'
    + make_interval(secs => $ED_LEAD + (id - (SELECT min(id) FROM sessions WHERE id IN ($ED_SESSIONS))) * 0.08)
  WHERE id IN ($ED_SESSIONS)" >/dev/null
ED_END_FIRST_NS="$(psql_db -At -c "SELECT (extract(epoch FROM min(started_at + make_interval(mins => duration_minutes))) * 1e9)::bigint FROM sessions WHERE id IN ($ED_SESSIONS)")"
ED_END_LAST_NS="$(psql_db -At -c "SELECT (extract(epoch FROM max(started_at + make_interval(mins => duration_minutes))) * 1e9)::bigint FROM sessions WHERE id IN ($ED_SESSIONS)")"
start_server examend
say "14. $ED_ROOMS exams end within $(awk -v a="$ED_END_FIRST_NS" -v b="$ED_END_LAST_NS" 'BEGIN { printf "%.2f", (b - a) / 1e9 }') s of each other, about $(( (ED_END_FIRST_NS - $(now_ns)) / 1000000000 )) s from now; waiting for $ED_TERMINALS hand-ins"
"${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --path /api/v1/device/session --prefix "$ED_PREFIX" \
  --token-prefix "$HB_TOKEN" --count "$ED_TERMINALS" --interval "$ED_POLL_INTERVAL" \
  --seconds "$((ED_LEAD + 30))" >"$WORK/wrk-edend.out" 2>&1 &
ED_POLL_PID=$!
BG_PIDS+=("$ED_POLL_PID")
ED_END_C0="$(cpu_ticks "$SERVER_PID")"
ED_DONE_NS=""
ED_STATE=""
ED_DEADLINE=$(( ED_END_LAST_NS + 60000000000 ))
while [ "$(now_ns)" -lt "$ED_DEADLINE" ]; do
  ED_STATE="$(psql_db -At -F' ' -c "SELECT
      (SELECT count(*) FROM submissions WHERE session_id IN ($ED_SESSIONS) AND status = 'submitted'),
      (SELECT count(*) FROM session_exam_answers WHERE session_id IN ($ED_SESSIONS) AND status = 'submitted'),
      (SELECT count(*) FROM sessions WHERE id IN ($ED_SESSIONS) AND status = 'finished')")"
  if [ "$ED_STATE" = "$ED_TERMINALS $ED_TERMINALS $ED_ROOMS" ]; then
    ED_DONE_NS="$(now_ns)"
    break
  fi
  sleep 0.05
done
ED_END_C1="$(cpu_ticks "$SERVER_PID")"
kill "$ED_POLL_PID" 2>/dev/null || true
wait "$ED_POLL_PID" 2>/dev/null || true
BG_PIDS=()
stop_server
clean_redis "$ED_PREFIX"
read -r ED_SUBMITTED ED_SHEETS ED_FINISHED <<<"$ED_STATE"
# The first and the last hand-in as the rows record them (the timer arms whole seconds, so its
# first hand-in may come before the planned end).
read -r ED_FIRST_IN_NS ED_LAST_IN_NS <<<"$(psql_db -At -F' ' -c "SELECT
    (extract(epoch FROM min(submitted_at)) * 1e9)::bigint, (extract(epoch FROM max(submitted_at)) * 1e9)::bigint
  FROM submissions WHERE session_id IN ($ED_SESSIONS)")"
if [ -n "$ED_DONE_NS" ] && [ -n "$ED_LAST_IN_NS" ]; then
  ED_END_MS=$(( (ED_DONE_NS - ED_END_FIRST_NS) / 1000000 ))
  ED_FIRST_IN_MS=$(( (ED_FIRST_IN_NS - ED_END_FIRST_NS) / 1000000 ))
  ED_SPAN_MS=$(( (ED_LAST_IN_NS - ED_FIRST_IN_NS) / 1000000 ))
  ED_AFTER_IN_MS=$(( (ED_DONE_NS - ED_FIRST_IN_NS) / 1000000 ))
else
  ED_END_MS="" ED_FIRST_IN_MS="—" ED_SPAN_MS="—" ED_AFTER_IN_MS="—"
  [ -z "$ED_DONE_NS" ] || ED_END_MS=$(( (ED_DONE_NS - ED_END_FIRST_NS) / 1000000 ))
  [ -n "$ED_DONE_NS" ] || say "warning: after 60 s: $ED_SUBMITTED submissions, $ED_SHEETS sheets submitted, $ED_FINISHED sessions finished"
fi
ED_END_CPU="$(awk -v t=$((ED_END_C1 - ED_END_C0)) -v hz="$TICKS" 'BEGIN { printf "%.2f", t / hz }')"
ED_SPREAD_MS=$(( (ED_END_LAST_NS - ED_END_FIRST_NS) / 1000000 ))
fi  # edb

# ---- 15. score report: one exam task, 1,000 submitted and scored sheets over 3 papers ----

if srb; then
SR_SHEETS=$((SR_SLOTS * SR_SEATS))
say "15. seeding an exam task of $SR_SLOTS slots in a room of $SR_SEATS seats, $SR_SHEETS submitted sheets over $SR_PAPERS papers"
psql_db <<SQL >/dev/null
CREATE EXTENSION IF NOT EXISTS pgcrypto;
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
INSERT INTO users (username, password_hash, display_name, role)
  SELECT 'bench_sr_admin', crypt('$PASSWORD', gen_salt('bf', 10)), 'Bench Score Report', 'admin'
  ON CONFLICT DO NOTHING;
DROP EXTENSION pgcrypto;
INSERT INTO labs (name) VALUES ('Bench Score Room');
INSERT INTO seats (lab_id, seat_no)
  SELECT l.id, lpad(i::text, 2, '0') FROM labs l, generate_series(1, $SR_SEATS) i
  WHERE l.name = 'Bench Score Room';
INSERT INTO question_banks (name, paper_no, pass_score, total_score)
  SELECT format('Bench Score Paper %s', p), format('BSP-%s', p), 60, 100
  FROM generate_series(1, $SR_PAPERS) p;
INSERT INTO exam_tasks (name, status) VALUES ('Bench Score Report', 'finished');
INSERT INTO exam_groups (exam_task_id, name, lab_id)
  SELECT t.id, 'Group 1', l.id FROM exam_tasks t, labs l
  WHERE t.name = 'Bench Score Report' AND l.name = 'Bench Score Room';
INSERT INTO sessions (lab_id, session_type, status, title, started_at)
  SELECT l.id, 'exam', 'finished', format('Bench Score Session %s', k),
         now() - make_interval(hours => $SR_SLOTS - k)
  FROM labs l, generate_series(1, $SR_SLOTS) k WHERE l.name = 'Bench Score Room';
INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)
  SELECT g.exam_task_id, g.id, k, s.id FROM exam_groups g
  JOIN exam_tasks t ON t.id = g.exam_task_id AND t.name = 'Bench Score Report'
  CROSS JOIN generate_series(1, $SR_SLOTS) k
  JOIN sessions s ON s.title = format('Bench Score Session %s', k);
INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, name, student_no, seat_no,
                             class_name)
  SELECT sl.exam_task_id, sl.exam_group_id, sl.id, format('考生%s-%s', sl.slot_no, i),
         format('S%s-%s', sl.slot_no, i), lpad(i::text, 2, '0'), format('%s班', i % $SR_CLASSES + 1)
  FROM exam_slots sl JOIN exam_tasks t ON t.id = sl.exam_task_id AND t.name = 'Bench Score Report'
  CROSS JOIN generate_series(1, $SR_SEATS) i;
INSERT INTO session_exam_answers (session_id, seat_id, device_id, question_bank_id, status,
                                  submitted_at)
  SELECT sl.session_id, st.id, format('bench-sr-%s', st.seat_no),
         (SELECT id FROM question_banks
           WHERE name = format('Bench Score Paper %s', st.seat_no::int % $SR_PAPERS + 1)),
         'submitted', now()
  FROM exam_slots sl JOIN exam_tasks t ON t.id = sl.exam_task_id AND t.name = 'Bench Score Report'
  JOIN exam_groups g ON g.id = sl.exam_group_id JOIN seats st ON st.lab_id = g.lab_id;
INSERT INTO submissions (session_id, device_id, seat_no, status, score)
  SELECT a.session_id, a.device_id, st.seat_no, 'reviewed', (a.session_id * 7 + st.id * 13) % 101
  FROM session_exam_answers a JOIN seats st ON st.id = a.seat_id
  JOIN exam_slots sl ON sl.session_id = a.session_id
  JOIN exam_tasks t ON t.id = sl.exam_task_id AND t.name = 'Bench Score Report';
SQL
psql_db -c "VACUUM ANALYZE question_banks, exam_tasks, exam_groups, exam_slots, exam_candidates, sessions, session_exam_answers, submissions" >/dev/null
SR_TASK="$(psql_db -At -c "SELECT id FROM exam_tasks WHERE name = 'Bench Score Report'")"
SR_PATH="/api/v1/exam-tasks/$SR_TASK/score-report"

say "15. the statements of one GET $SR_PATH"
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB SET log_statement = 'all'"
start_server srcapture
SR_TOKEN="$(login_token bench_sr_admin)" || die "login of bench_sr_admin failed"
SR_OFF="$(stat -c %s "$PG_LOG")"
sr_get() {
  curl -sf -o "$WORK/sr-reply.json" -w '%{time_total}\n' -H "Authorization: Bearer $SR_TOKEN" \
    "$BASE$SR_PATH" || die "GET $SR_PATH failed"
}
mark sr-0; sr_get >/dev/null; mark sr-1; sr_get >/dev/null; mark sr-2
SR_BACKENDS="$(psql_db -At -c "SELECT string_agg(pid::text, ',') FROM pg_stat_activity
  WHERE datname = current_database() AND pid <> pg_backend_pid()")"
stop_server
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB RESET log_statement"
STMTS_SR="$(python3 "$BENCH/pgcapture.py" --log "$PG_LOG" --offset "$SR_OFF" --pids "$SR_BACKENDS" \
  --after "orvella-bench-sr-1" --before "orvella-bench-sr-2" \
  --script "$WORK/sr.sql" --vars "$WORK/sr.vars")"
SR_COUNT="$(grep -cE '^  [0-9]+\. ' <<<"$STMTS_SR")"

say "15. GET $SR_PATH, $SR_REQUESTS requests one after the other"
start_server scorereport
SR_TOKEN="$(login_token bench_sr_admin)" || die "login of bench_sr_admin failed"
sr_get >/dev/null  # uncounted
SR_ROWS="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["rows"] or []))' "$WORK/sr-reply.json")"
SR_BYTES="$(stat -c %s "$WORK/sr-reply.json")"
: >"$WORK/sr-times"
for _ in $(seq 1 "$SR_REQUESTS"); do sr_get >>"$WORK/sr-times"; done
stop_server
# the median and the slowest, in microseconds
SR_P50="$(sort -n "$WORK/sr-times" | awk '{ t[NR] = $1 } END { printf "%d", t[int((NR + 1) / 2)] * 1e6 }')"
SR_MAX="$(sort -n "$WORK/sr-times" | awk 'END { printf "%d", $1 * 1e6 }')"
fi  # srb

# ---- 16. wrong-question report: 1,000 submitted sheets over 3 papers, marked per request ----

if wqb; then
WQ_SHEETS=$((WQ_SESSIONS * WQ_SEATS))
say "16. seeding an exam task of $WQ_SESSIONS slots x $WQ_SEATS seats: $WQ_SHEETS submitted sheets over $WQ_PAPERS papers of $WQ_ITEMS items"
psql_db <<SQL >/dev/null
CREATE EXTENSION IF NOT EXISTS pgcrypto;
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
INSERT INTO users (username, password_hash, display_name, role)
  SELECT 'bench_wq_admin', crypt('$PASSWORD', gen_salt('bf', 10)), 'Bench Wrong Questions', 'admin'
  ON CONFLICT DO NOTHING;
DROP EXTENSION pgcrypto;
INSERT INTO labs (name) VALUES ('Bench WQ Room');
INSERT INTO seats (lab_id, seat_no)
  SELECT l.id, lpad(k::text, 3, '0') FROM labs l, generate_series(1, $WQ_SEATS) k WHERE l.name = 'Bench WQ Room';
INSERT INTO exam_tasks (name, subject, status) VALUES ('Bench WQ Task', 'physics', 'finished');
INSERT INTO exam_groups (exam_task_id, name, lab_id, sort_order)
  SELECT t.id, 'Group 1', l.id, 1 FROM exam_tasks t, labs l
  WHERE t.name = 'Bench WQ Task' AND l.name = 'Bench WQ Room';
INSERT INTO sessions (lab_id, session_type, status, title)
  SELECT l.id, 'exam', 'finished', format('Bench WQ Session %s', s)
  FROM labs l, generate_series(1, $WQ_SESSIONS) s WHERE l.name = 'Bench WQ Room';
INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title, status, session_id)
  SELECT g.exam_task_id, g.id, substring(s.title from '[0-9]+\$')::int, s.title, 'finished', s.id
  FROM exam_groups g JOIN exam_tasks t ON t.id = g.exam_task_id AND t.name = 'Bench WQ Task'
  JOIN sessions s ON s.lab_id = g.lab_id AND s.title LIKE 'Bench WQ Session %';
INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, name, student_no, class_name, seat_no)
  SELECT sl.exam_task_id, sl.exam_group_id, sl.id, format('考生%s-%s', sl.slot_no, st.seat_no),
         format('WQ%s-%s', sl.slot_no, st.seat_no), format('%s班', 1 + st.seat_no::int % 10), st.seat_no
  FROM exam_slots sl JOIN sessions s ON s.id = sl.session_id AND s.title LIKE 'Bench WQ Session %'
  JOIN seats st ON st.lab_id = s.lab_id;
INSERT INTO question_banks (name, subject, status)
  SELECT format('Bench WQ Paper %s', p), 'physics', 'enabled' FROM generate_series(1, $WQ_PAPERS) p;
INSERT INTO question_bank_items (bank_id, question_type, title, body_json, sort_order)
  SELECT b.id, 'single_choice', format('Question %s', i),
         jsonb_build_object('card_questions', jsonb_build_array(
           jsonb_build_object('id', 'q1', 'type', 'single_choice', 'title', format('Choose %s', i),
             'options', jsonb_build_array('A', 'B', 'C', 'D'), 'standard_answer', 'o1'),
           jsonb_build_object('id', 'q2', 'type', 'true_false', 'title', format('True %s', i),
             'standard_answer', true))), i
  FROM question_banks b, generate_series(1, $WQ_ITEMS) i WHERE b.name LIKE 'Bench WQ Paper %';
-- Each sheet answers every question of its paper, about a quarter of the choices and half of
-- the true-or-false questions right.
INSERT INTO session_exam_answers (session_id, seat_id, device_id, question_bank_id, answers_json, status, submitted_at)
  SELECT s.id, st.id, format('bench-wq-%s-%s', s.id, st.seat_no), b.id,
         jsonb_build_object('version', 1, 'answers', (
           SELECT jsonb_object_agg(i.id || ':q1', 'o' || (1 + (i.sort_order + st.seat_no::int) % 4))
                  || jsonb_object_agg(i.id || ':q2', (i.sort_order + s.id) % 2 = 0)
           FROM question_bank_items i WHERE i.bank_id = b.id)),
         'submitted', now()
  FROM sessions s JOIN seats st ON st.lab_id = s.lab_id
  JOIN question_banks b ON b.name = format('Bench WQ Paper %s', 1 + (s.id + st.seat_no::int) % $WQ_PAPERS)
  WHERE s.title LIKE 'Bench WQ Session %';
SQL
psql_db -c "VACUUM ANALYZE seats, sessions, exam_tasks, exam_groups, exam_slots, exam_candidates,
  question_banks, question_bank_items, session_exam_answers" >/dev/null
WQ_TASK="$(psql_db -At -c "SELECT id FROM exam_tasks WHERE name = 'Bench WQ Task'")"
WQ_ROWS="$(psql_db -At -c "SELECT count(*) FROM session_exam_answers a JOIN sessions s ON s.id = a.session_id
  WHERE s.title LIKE 'Bench WQ Session %' AND a.status = 'submitted'")"
[ "$WQ_ROWS" = "$WQ_SHEETS" ] || die "$WQ_ROWS of $WQ_SHEETS sheets seeded"
WQ_PATH="/api/v1/exam-tasks/$WQ_TASK/wrong-questions"
wq_get() {  # token -> seconds of one request
  curl -sf -o "$WORK/wq-reply.json" -w '%{time_total}\n' -H "Authorization: Bearer $1" "$BASE$WQ_PATH" ||
    die "GET $WQ_PATH failed"
}

# Timed without the statement log: one request to warm the pool, then WQ_ROUNDS one after the
# other; the fastest and the median.
start_server wqtimed
WQ_TOKEN="$(login_token bench_wq_admin)" || die "login of bench_wq_admin failed"
wq_get "$WQ_TOKEN" >/dev/null
WQ_C0="$(cpu_ticks "$SERVER_PID")"
for _ in $(seq 1 "$WQ_ROUNDS"); do wq_get "$WQ_TOKEN"; done >"$WORK/wq-times.out"
WQ_C1="$(cpu_ticks "$SERVER_PID")"
stop_server
WQ_MIN_MS="$(sort -g "$WORK/wq-times.out" | head -1 | awk '{ printf "%.1f", $1 * 1000 }')"
WQ_MED_MS="$(sort -g "$WORK/wq-times.out" | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] * 1000 }')"
WQ_CPU_MS="$(awk -v c=$((WQ_C1 - WQ_C0)) -v hz="$TICKS" -v n="$WQ_ROUNDS" 'BEGIN { printf "%.1f", c / hz * 1000 / n }')"
WQ_QUESTIONS="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["questions"] or []))' "$WORK/wq-reply.json")"
WQ_STUDENTS="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["students"] or []))' "$WORK/wq-reply.json")"

# Counted with the statement log: every statement of one request, and of them the reads of the
# papers' items (one per paper when each paper is loaded once per build).
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB SET log_statement = 'all'"
start_server wqcount
WQ_TOKEN="$(login_token bench_wq_admin)" || die "login of bench_wq_admin failed"
WQ_OFF="$(stat -c %s "$PG_LOG")"
mark wq-0; wq_get "$WQ_TOKEN" >/dev/null; mark wq-1; wq_get "$WQ_TOKEN" >/dev/null; mark wq-2
WQ_BACKENDS="$(psql_db -At -c "SELECT string_agg(pid::text, ',') FROM pg_stat_activity
  WHERE datname = current_database() AND pid <> pg_backend_pid()")"
stop_server
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB RESET log_statement"
STMTS_WQ="$(python3 "$BENCH/pgcapture.py" --log "$PG_LOG" --offset "$WQ_OFF" --pids "$WQ_BACKENDS" \
  --after orvella-bench-wq-1 --before orvella-bench-wq-2 --script "$WORK/wq.sql" --vars "$WORK/wq.vars")"
WQ_COUNT="$(grep -cE '^  [0-9]+\. ' <<<"$STMTS_WQ")"
WQ_PAPER_READS="$(grep -cE '^  [0-9]+\. .* FROM question_bank_items WHERE bank_id = ' <<<"$STMTS_WQ" || true)"
fi  # wqb

# ---- 19. exam analytics: the reports of 1,000 sheets beside one pass over their work ----
# (before the soak, which moves the services onto all the caller's CPUs)

if anb; then
say "20. exam analytics: bench/exam_analytics.py (its own database and server, the run's services and CPUs)"
note_services
python3 "$BENCH/exam_analytics.py" --json "$WORK/analytics.json" >"$WORK/analytics.out" 9>&- ||
  die "bench/exam_analytics.py failed"
AN_SERVER_CPUS="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["server_cpus"])' "$WORK/analytics.json")"
[[ " ${WHERE[server]:-} " == *" $AN_SERVER_CPUS "* ]] || WHERE[server]="${WHERE[server]:-} $AN_SERVER_CPUS"
note_services
fi  # anb

# A database of a benchmark's own, "<run's database>_<name>", migrated by a first server start,
# and its configuration $WORK/config-<name>.yaml (SERVER_CONFIG names it afterwards): OWN_DB,
# OWN_URL. The clean-up drops every one (OWN_DBS).
own_database() {  # name, benchmark number
  OWN_DB="${DB}_$1"
  OWN_URL="postgresql://$PG_USER@$PG_HOST:$PG_PORT/$OWN_DB?sslmode=disable"
  sed -e "s#/$DB?#/$OWN_DB?#" "$WORK/config.yaml" >"$WORK/config-$1.yaml"
  grep -q "/$OWN_DB?" "$WORK/config-$1.yaml" || die "no configuration for benchmark $2"
  psql "$ADMIN_URL" -qX -v ON_ERROR_STOP=1 -c "CREATE DATABASE $OWN_DB" >/dev/null
  OWN_DBS+=("$OWN_DB")
  SERVER_CONFIG="$WORK/config-$1.yaml"
  start_server "$1migrate"
  stop_server
}

# ---- 26. the terminals beside staff reports: heartbeats and polls without and with them ----

if rbb; then
RB_PREFIX="bench-rb-$$-"
say "26. reports beside the terminals: a database of its own, $HB_TERMINALS terminals in $HB_ROOMS running lessons, an exam task of $RB_SHEETS sheets"
# A database of its own: bench/exam_analytics.py writes its papers and exam task for a database
# that holds no other papers.
own_database rb 26
RB_URL="$OWN_URL"
psql_rb() { psql "$RB_URL" -qX -v ON_ERROR_STOP=1 "$@"; }
DB_URL="$RB_URL" seed_terminals "Bench Rb Room" "$HB_ROOMS" "$((HB_TERMINALS / HB_ROOMS))" "$RB_PREFIX"
DB_URL="$RB_URL" seed_lessons "Bench Rb Room" "$RB_PREFIX"
DB_URL="$RB_URL" seed_staff bench_rb_admin 'Report Admin' admin
# The exam task of bench/exam_analytics.py: 4 finished sessions of RB_SHEETS / 4 seats, a sheet on
# one of 3 papers of 20 items and a marked submission at every seat.
RB_TASK="$(python3 - "$BENCH" "$RB_SHEETS" <<'PY' | psql_rb -At | tail -1
import sys
sys.path.insert(0, sys.argv[1])
import exam_analytics
print(exam_analytics.paper_sql())
print(exam_analytics.task_sql("基准考试", int(sys.argv[2]), "B"))
PY
)"
[[ "$RB_TASK" =~ ^[0-9]+$ ]] || die "seeding the exam task failed: $RB_TASK"
psql_rb -c "VACUUM ANALYZE" >/dev/null
# The staff's everyday calls: the seat grids of the running lessons.
RB_SEAT_PATHS=()
while read -r sid; do RB_SEAT_PATHS+=("/api/v1/lessons/$sid/seats"); done < <(psql_rb -At -c "
  SELECT s.id FROM sessions s JOIN labs l ON l.id = s.lab_id WHERE l.name LIKE 'Bench Rb Room %' ORDER BY s.id")
RB_N=${#RB_REPORTS[@]}
RB_SECS=$((SECS * 2))
# One pass: the terminals' heartbeats (every HB_INTERVAL s) and session polls (every PR_INTERVAL
# s), RB_STAFF - RB_N staff callers on the seat grids and RB_N callers on the reports (with) or
# on seat grids as well (without), each once a second; four client processes started together,
# every one counting after the heartbeats' first round. Sets RB_<HB|POLL|SEATS|REP>_<P50|P99|RPS|BAD>,
# RB_CPU (per cent of one CPU, the server over the counted window), and over the whole pass RB_PG
# (PostgreSQL's CPU, per cent of one CPU) and RB_WAIT (ms a second the server's threads, all of
# them together, were ready to run and waited for a CPU: the scheduler's run-queue delay).
rb_pass() {  # name, with|without, seconds
  local pass=$1 p k paths=() pids=() w0 g0 t0
  if [ "$2" = with ]; then
    for p in "${RB_REPORTS[@]}"; do paths+=(--path "/api/v1/exam-tasks/$RB_TASK/$p"); done
  else
    for ((k = 0; k < RB_N; k++)); do paths+=(--path "${RB_SEAT_PATHS[k % ${#RB_SEAT_PATHS[@]}]}"); done
  fi
  local seats=()
  for p in "${RB_SEAT_PATHS[@]}"; do seats+=(--path "$p"); done
  w0="$(run_delay_ns "$SERVER_PID")" g0="$(pg_ticks)" t0="$(now_ns)"
  cpu_window_start "rb-$pass" "$HB_INTERVAL"
  "${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --method POST --path /api/v1/device/heartbeat \
    --body '{"app_version":"1.0.0","hardware_status":{"camera_top":{"stream_ready":true}},"system_inventory":{"os":"windows 10","ram_gb":8}}' \
    --prefix "$RB_PREFIX" --token-prefix "$HB_TOKEN" --count "$HB_TERMINALS" --interval "$HB_INTERVAL" \
    --seconds "$3" >"$WORK/wrk-rb-hb-$pass.out" 2>&1 &
  pids+=($!)
  "${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --path /api/v1/device/session \
    --prefix "$RB_PREFIX" --token-prefix "$HB_TOKEN" --count "$HB_TERMINALS" --interval "$PR_INTERVAL" \
    --warmup "$HB_INTERVAL" --seconds "$3" >"$WORK/wrk-rb-poll-$pass.out" 2>&1 &
  pids+=($!)
  "${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" "${seats[@]}" --prefix bench-rb-staff- \
    --bearer "$RB_TOKEN" --count "$((RB_STAFF - RB_N))" --interval 1 --warmup "$HB_INTERVAL" \
    --seconds "$3" >"$WORK/wrk-rb-seats-$pass.out" 2>&1 &
  pids+=($!)
  "${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" "${paths[@]}" --prefix bench-rb-rep- \
    --bearer "$RB_TOKEN" --count "$RB_N" --interval 1 --warmup "$HB_INTERVAL" \
    --seconds "$3" >"$WORK/wrk-rb-rep-$pass.out" 2>&1 &
  pids+=($!)
  BG_PIDS+=("${pids[@]}")
  for p in "${pids[@]}"; do wait "$p" || die "pass $pass failed: $(cat "$WORK"/wrk-rb-*-"$pass".out)"; done
  cpu_window_end "rb-$pass"
  RB_CPU=$CW_PCT
  RB_WAIT="$(awk -v w="$(($(run_delay_ns "$SERVER_PID") - w0))" -v t="$(($(now_ns) - t0))" 'BEGIN { printf "%.0f", 1000 * w / t }')"
  RB_PG="$(awk -v g="$(($(pg_ticks) - g0))" -v hz="$TICKS" -v t="$(($(now_ns) - t0))" 'BEGIN { printf "%.1f", 100 * g / hz / (t / 1e9) }')"
  for k in hb poll seats rep; do
    read_wrk "rb-$k-$pass"
    printf -v "RB_${k^^}_P50" %s "$W_P50"
    printf -v "RB_${k^^}_P99" %s "$W_P99"
    printf -v "RB_${k^^}_RPS" %s "$W_RPS"
    printf -v "RB_${k^^}_BAD" %s "$((W_NON2XX + W_SOCKERR))"
  done
}
# One round on a new server: a pass of each, the one without the reports first, after an
# uncounted pass with them (connections opened, caches filled); appends the round to
# $WORK/rounds-rb-<side> and to $WORK/rb-rounds.txt.
rb_round() {  # side (A, B), round
  local side=$1 v
  start_server "rb-$side-$2"
  clean_redis "$RB_PREFIX"
  RB_TOKEN="$(login_token bench_rb_admin)" || die "login of bench_rb_admin failed"
  for v in "${RB_REPORTS[@]}"; do
    curl -sf -o /dev/null -H "Authorization: Bearer $RB_TOKEN" "$BASE/api/v1/exam-tasks/$RB_TASK/$v" ||
      die "GET /api/v1/exam-tasks/$RB_TASK/$v failed"
  done
  note_services
  note_where server "$SERVER_PID"
  rb_pass "warm-$side-$2" with "$SECS"
  rb_pass "without-$side-$2" without "$RB_SECS"
  RB0_HB=$RB_HB_P99 RB0_POLL=$RB_POLL_P99 RB0_SEATS=$RB_SEATS_P99 RB0_CPU=$RB_CPU RB0_WAIT=$RB_WAIT RB0_PG=$RB_PG
  RB0_BAD=$((RB_HB_BAD + RB_POLL_BAD + RB_SEATS_BAD + RB_REP_BAD))
  rb_pass "with-$side-$2" with "$RB_SECS"
  RB1_HB=$RB_HB_P99 RB1_POLL=$RB_POLL_P99 RB1_SEATS=$RB_SEATS_P99 RB1_CPU=$RB_CPU RB1_WAIT=$RB_WAIT RB1_PG=$RB_PG
  RB1_BAD=$((RB_HB_BAD + RB_POLL_BAD + RB_SEATS_BAD)) RB1_REP_BAD=$RB_REP_BAD
  RB1_REP_P50=$RB_REP_P50 RB1_REP_P99=$RB_REP_P99 RB1_REP_RPS=$RB_REP_RPS
  stop_server
  clean_redis "$RB_PREFIX"
  # The row's ratio: the larger of the heartbeats' and the polls' (with ÷ without).
  RB_HB_RATIO="$(ratio "$RB1_HB" "$RB0_HB")" RB_POLL_RATIO="$(ratio "$RB1_POLL" "$RB0_POLL")"
  RB_RATIO="$(awk -v a="$(exact "$RB1_HB" "$RB0_HB")" -v b="$(exact "$RB1_POLL" "$RB0_POLL")" 'BEGIN { printf "%.6f", (a > b ? a : b) }')"
  round_keep "$WORK/rounds-rb-$side" "$RB_RATIO" RB0_HB RB0_POLL RB0_SEATS RB0_CPU RB0_WAIT RB0_PG RB0_BAD \
    RB1_HB RB1_POLL RB1_SEATS RB1_CPU RB1_WAIT RB1_PG RB1_BAD RB1_REP_BAD RB1_REP_P50 RB1_REP_P99 RB1_REP_RPS RB_HB_RATIO \
    RB_POLL_RATIO RB_RATIO
  echo "$2 $side ratio $(printf '%.2f' "$RB_RATIO") heartbeats p99 $(ms "$RB0_HB") → $(ms "$RB1_HB") ($RB_HB_RATIO), polls p99 $(ms "$RB0_POLL") → $(ms "$RB1_POLL") ($RB_POLL_RATIO), seat grids p99 $(ms "$RB0_SEATS") → $(ms "$RB1_SEATS"); reports $RB1_REP_RPS/s p50 $(ms "$RB1_REP_P50") p99 $(ms "$RB1_REP_P99")$(rb_failed "$RB1_REP_BAD"); server $RB0_CPU → $RB1_CPU % of one CPU, its threads waiting $RB0_WAIT → $RB1_WAIT ms a second for a CPU; PostgreSQL $RB0_PG → $RB1_PG %$(rb_failed "$((RB0_BAD + RB1_BAD))")" |
    tee -a "$WORK/rb-rounds.txt" >&2
}
# Time the threads of a process have waited on a run queue so far, in ns (/proc schedstat).
run_delay_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $2 } END { printf "%.0f", n }'; }
rb_failed() { [ "$1" = 0 ] || echo " ($1 failed)"; }
RB_BIN_A="$BIN"
RB_SIDES=(A)
[ -z "${BENCH_COMPARE_BIN:-}" ] || { [ -x "$BENCH_COMPARE_BIN" ] || die "$BENCH_COMPARE_BIN is not executable"; RB_SIDES=(A B); }
: >"$WORK/rb-rounds.txt"
say "26. $HB_TERMINALS terminals (a heartbeat every $HB_INTERVAL s, a session poll every $PR_INTERVAL s) and $RB_STAFF staff calls a second, without and with $RB_N of them reports ($ROUNDS rounds of $RB_SECS s passes)"
for round in $(seq 1 "$ROUNDS"); do
  for side in "${RB_SIDES[@]}"; do
    if [ "$side" = A ]; then BIN="$RB_BIN_A"; else BIN="$BENCH_COMPARE_BIN"; fi
    rb_round "$side" "$round"
  done
done
BIN="$RB_BIN_A"
SERVER_CONFIG="$WORK/config.yaml"
# Side B's median round first, then A's, whose variables the row reads.
if [ "${#RB_SIDES[@]}" = 2 ]; then
  round_median "$WORK/rounds-rb-B"
  RB_B_TEXT="B ($BENCH_COMPARE_BIN): ratio $(printf '%.2f' "$RB_RATIO") (rounds: $ROUND_RATIOS); heartbeats p99 $(ms "$RB0_HB") → $(ms "$RB1_HB"), polls p99 $(ms "$RB0_POLL") → $(ms "$RB1_POLL"), reports p50 $(ms "$RB1_REP_P50"), p99 $(ms "$RB1_REP_P99")"
fi
round_median "$WORK/rounds-rb-A"
RB_RTXT="$(rounds_text)"
fi  # rbb

# ---- 21. the terminals' AI assistant: 60 chat streams of 30 s beside the heartbeats ----

# A stand-in of an AI peer (bench/ai_fakes.py) on a free port, beside the paced clients: its
# pid in AI_FAKE_PID, its port in AI_FAKE_PORT.
start_ai_fake() {  # name, ai_fakes.py arguments...
  local name=$1
  shift
  AI_FAKE_PORT="$(free_port)"
  "${TERMINALS[@]}" python3 "$BENCH/ai_fakes.py" "$@" --port "$AI_FAKE_PORT" >"$WORK/fake-$name.out" 2>&1 &
  AI_FAKE_PID=$!
  BG_PIDS+=($AI_FAKE_PID)
  for _ in $(seq 1 100); do
    grep -q READY "$WORK/fake-$name.out" 2>/dev/null && return 0
    kill -0 "$AI_FAKE_PID" 2>/dev/null || break
    sleep 0.1
  done
  die "the $name stand-in did not start: $(cat "$WORK/fake-$name.out")"
}
stop_ai_fake() {
  kill -TERM "$AI_FAKE_PID" 2>/dev/null || true
  wait "$AI_FAKE_PID" 2>/dev/null || true
  local p keep=()
  for p in "${BG_PIDS[@]}"; do [ "$p" = "$AI_FAKE_PID" ] || keep+=("$p"); done
  BG_PIDS=("${keep[@]}")
}
# The server with a section of its own added to the run's configuration (or to WITH_BASE's).
start_server_with() {  # name, YAML to add
  cat "${WITH_BASE:-$WORK/config.yaml}" >"$WORK/config-$1.yaml"
  printf '%s\n' "$2" >>"$WORK/config-$1.yaml"
  SERVER_CONFIG="$WORK/config-$1.yaml"
  start_server "$1"
  SERVER_CONFIG="$WORK/config.yaml"
}

if aichatb; then
say "21. AI chat: $AC_STREAMS terminals each holding a chat stream of $AC_EVENTS events ${AC_INTERVAL} s apart, beside the heartbeats of $HB_TERMINALS terminals"
start_ai_fake assistant assistant --events "$AC_EVENTS" --interval "$AC_INTERVAL"
start_server_with aichat "ai_assistant:
  enabled: true
  base_url: \"http://127.0.0.1:$AI_FAKE_PORT\""
hb_clean_redis
# The heartbeat window ends within the streams (their 30 s less the time they take to start).
AC_HB_SECS=$((SECS * 2 > 25 ? 25 : SECS * 2))
ac_heartbeats() {  # name
  "${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --method POST --path /api/v1/device/heartbeat \
    --body '{"app_version":"1.0.0"}' --prefix "$HB_PREFIX" --token-prefix "$HB_TOKEN" \
    --count "$HB_TERMINALS" --interval "$HB_INTERVAL" --seconds "$AC_HB_SECS" >"$WORK/wrk-ac-hb-$1.out" 2>&1 ||
    die "heartbeat load failed: $(cat "$WORK/wrk-ac-hb-$1.out")"
  read_wrk "ac-hb-$1"
  AC_HB_P99=$W_P99 AC_HB_BAD=$((W_NON2XX + W_SOCKERR))
}
# A first pass warms the new server, uncounted; then the heartbeats alone.
ac_heartbeats warm
ac_heartbeats idle
AC_HB_IDLE=$AC_HB_P99 AC_IDLE_BAD=$AC_HB_BAD
# The streams, the first AC_STREAMS seeded terminals (each in its room's running lesson), all
# opened at once; the heartbeats again once every one holds its stream.
"${TERMINALS[@]}" python3 "$BENCH/ai_load.py" chat --url "$BASE" --prefix "$HB_PREFIX" --token-prefix "$HB_TOKEN" \
  --count "$AC_STREAMS" --events "$AC_EVENTS" --ready-file "$WORK/ac-ready" >"$WORK/ac-chat.out" 2>&1 &
AC_CHAT_PID=$!
BG_PIDS+=($AC_CHAT_PID)
for _ in $(seq 1 300); do
  [ -s "$WORK/ac-ready" ] && break
  kill -0 "$AC_CHAT_PID" 2>/dev/null || break
  sleep 0.1
done
[ -s "$WORK/ac-ready" ] || die "the chat streams did not start: $(cat "$WORK/ac-chat.out")"
ac_heartbeats loaded
AC_HB_LOADED=$AC_HB_P99 AC_LOADED_BAD=$AC_HB_BAD
wait "$AC_CHAT_PID" || die "the chat streams failed: $(cat "$WORK/ac-chat.out")"
AC_LINE="$(grep '^CHAT ' "$WORK/ac-chat.out")" || die "the chat streams printed no result: $(cat "$WORK/ac-chat.out")"
ac_field() { sed -E "s/.* $1=([0-9]+).*/\1/" <<<"$AC_LINE"; }
AC_FIRST_P50="$(ac_field first_p50_us)" AC_FIRST_P99="$(ac_field first_p99_us)"
AC_GAP_P99="$(ac_field gap_p99_us)" AC_GAP_MAX="$(ac_field gap_max_us)"
AC_COMPLETED="$(ac_field completed)" AC_EVENTS_GOT="$(ac_field events)"
AC_CHAT_BAD=$(($(ac_field non200) + $(ac_field errors)))
stop_server
stop_ai_fake
BG_PIDS=()
hb_clean_redis
fi  # aichatb

# ---- 22. natural-language questions: 50 at once on a model answering in 1 s ----

if qnb; then
say "22. questions: $QN_CONCURRENT at once on a stand-in model answering in $QN_DELAY s, beside one alone"
# The model writes a grouped count over a view of the lessons (the seeded rooms' lessons), which
# the pipeline checks, limits and runs read-only.
start_ai_fake model model --delay "$QN_DELAY" \
  --sql "SELECT subject, count(*) AS lessons, sum(submission_count) AS submissions FROM nl_lesson_stats GROUP BY subject ORDER BY lessons DESC"
# A node runs one question's SQL per account at a time and a quarter of its pool's connections
# at once: each question comes from an account of its own, and this server's pool is four times
# the questions, so the row measures the questions at once, not those bounds.
sed -e "s/^  max_conns: 32$/  max_conns: $((QN_CONCURRENT * 4))/" "$WORK/config.yaml" >"$WORK/config-questions-base.yaml"
grep -q "^  max_conns: $((QN_CONCURRENT * 4))$" "$WORK/config-questions-base.yaml" || die "no postgres.max_conns to raise"
WITH_BASE="$WORK/config-questions-base.yaml" start_server_with questions "nl_query:
  ollama_base_url: \"http://127.0.0.1:$AI_FAKE_PORT\""
: >"$WORK/qn-tokens"
for i in $(seq -w 1 "$QN_CONCURRENT"); do
  seed_staff "bench_nl_admin_$i" "Question Admin $i" admin
  login_token "bench_nl_admin_$i" >>"$WORK/qn-tokens" || die "login of bench_nl_admin_$i failed"
done
qn_ask() {  # name, questions at once, rounds
  "${TERMINALS[@]}" python3 "$BENCH/ai_load.py" questions --url "$BASE" --bearer-file "$WORK/qn-tokens" \
    --count "$2" --rounds "$3" --question 在读学生名单 >"$WORK/qn-$1.out" 2>&1 ||
    die "the questions failed: $(cat "$WORK/qn-$1.out")"
}
qn_sum() {  # name, field: its sum over the rounds
  sed -nE "s/^QUESTIONS round=[0-9]+ .* $2=([0-9]+).*/\1/p" "$WORK/qn-$1.out" | awk '{ n += $1 } END { print n + 0 }'
}
qn_median() { sed -nE 's/^QUESTIONS round=median .* wall_us=([0-9]+).*/\1/p' "$WORK/qn-$1.out"; }
# One uncounted question warms the new server; then one alone, and all at once, QN_ROUNDS times.
qn_ask warm 1 1
qn_ask one 1 "$QN_ROUNDS"
qn_ask all "$QN_CONCURRENT" "$QN_ROUNDS"
QN_ONE_US="$(qn_median one)" QN_ALL_US="$(qn_median all)"
QN_ANSWERED="$(qn_sum all answered)" QN_503="$(qn_sum all status_503)" QN_BUSY="$(qn_sum all busy)"
QN_429="$(qn_sum all status_429)" QN_OTHER="$(qn_sum all other)" QN_ONE_BAD=$(($(qn_sum one status_503) + $(qn_sum one other)))
QN_P99="$(sed -nE 's/^QUESTIONS round=[0-9]+ .* p99_us=([0-9]+).*/\1/p' "$WORK/qn-all.out" | sort -n | tail -1)"
stop_server
stop_ai_fake
# The stand-in's count of generations, printed as it ended.
QN_GENERATE="$(sed -nE 's/^FAKE .* generate=([0-9]+).*/\1/p' "$WORK/fake-model.out")"
BG_PIDS=()
fi  # qnb

# ---- 17. soak: the lab's load for ten minutes, the server at its default settings ----

if soakb; then
SK_PREFIX="bench-soak-$$-"
say "17. soak: seeding $HB_TERMINALS terminals in $HB_ROOMS rooms, each room with a running lesson"
seed_terminals "Bench Soak Room" "$HB_ROOMS" "$((HB_TERMINALS / HB_ROOMS))" "$SK_PREFIX"
seed_lessons "Bench Soak Room" "$SK_PREFIX"
seed_staff bench_soak_admin 'Soak Admin' admin
# The staff callers read their lessons' seat grids, five callers a lesson.
SK_PATHS=()
while read -r sid; do SK_PATHS+=(--path "/api/v1/lessons/$sid/seats"); done < <(psql_db -At -c "
  SELECT s.id FROM sessions s JOIN labs l ON l.id = s.lab_id WHERE l.name LIKE 'Bench Soak Room %' ORDER BY s.id")
# The server's own defaults (one I/O thread per CPU, its worker threads, postgres.max_conns 32)
# on every CPU of the caller's, whatever BENCH_CPUS confined the rest to; the services and the
# clients get them too for it.
grep -vE '^  (io_threads|worker_threads|max_conns|trusted_proxies):|^  # the login benchmark' \
  "$WORK/config.yaml" >"$WORK/soak.yaml"
SK_WRAP=()
if [ -n "$CPUS" ]; then
  SK_WRAP=(taskset -c "$CALLER_CPUS")
  pin_services "$CALLER_CPUS" "$CALLER_CPUS"
fi
SK_CPUS="$("${SK_WRAP[@]}" nproc)"
SERVER_CONFIG="$WORK/soak.yaml" SERVER_WRAP=("${SK_WRAP[@]}") SERVER_WHERE=-soak
start_server soak
note_where postgres-soak $(pg_pids)
note_where redis-soak $(redis_pid)
note_where s3-soak $(s3_pids)
SERVER_CONFIG="$WORK/config.yaml" SERVER_WRAP=() SERVER_WHERE=""
clean_redis "$SK_PREFIX"
SK_TOKEN="$(login_token bench_soak_admin)" || die "login of bench_soak_admin failed"
say "17. soak: $HB_TERMINALS terminals (a heartbeat every $HB_INTERVAL s, a session poll every $PR_INTERVAL s) and $SK_STAFF staff callers (every second) for $SK_SECS s"
SK_T0="$(date +%s.%N)"
# The server's resident memory every few seconds while the load runs.
( while kill -0 "$SERVER_PID" 2>/dev/null; do
    echo "$(date +%s.%N) $(status_kb "$SERVER_PID" VmRSS)"
    sleep "$SK_RSS_EVERY"
  done ) >"$WORK/soak-rss" 2>/dev/null &
BG_PIDS+=($!)
sk_load() {  # name, paced_load arguments...
  local name=$1
  shift
  "${SK_WRAP[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --seconds "$SK_SECS" \
    --samples "$WORK/soak-$name.samples" "$@" >"$WORK/wrk-soak-$name.out" 2>&1
}
sk_load hb --method POST --path /api/v1/device/heartbeat \
  --body '{"app_version":"1.0.0","hardware_status":{"camera_top":{"stream_ready":true}},"system_inventory":{"os":"windows 10","ram_gb":8}}' \
  --prefix "$SK_PREFIX" --token-prefix "$HB_TOKEN" --count "$HB_TERMINALS" --interval "$HB_INTERVAL" &
SK_LOADS=($!)
sk_load poll --path /api/v1/device/session --prefix "$SK_PREFIX" --token-prefix "$HB_TOKEN" \
  --count "$HB_TERMINALS" --interval "$PR_INTERVAL" &
SK_LOADS+=($!)
sk_load staff "${SK_PATHS[@]}" --prefix bench-soak-staff- --bearer "$SK_TOKEN" --count "$SK_STAFF" --interval 1 &
SK_LOADS+=($!)
BG_PIDS+=("${SK_LOADS[@]}")
for p in "${SK_LOADS[@]}"; do wait "$p" || die "soak load failed: $(cat "$WORK"/wrk-soak-*.out)"; done
SK_THREADS="$(status_kb "$SERVER_PID" Threads)"
stop_server
for p in "${BG_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
for p in "${BG_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
BG_PIDS=()
clean_redis "$SK_PREFIX"
[ -z "$CPUS" ] || pin_services "$RUN_CPUS" "$PEER_CPUS"
# Minute by minute from the load's start: the resident memory at the minute's end and the p99 of
# every request begun in it; over the whole run: each kind's count, p99 and failures, the 503s
# apart.
eval "$(python3 - "$SK_T0" "$SK_SECS" "$WORK/soak-rss" "$WORK"/soak-{hb,poll,staff}.samples <<'PY'
import sys
t0, secs, rss_file, *files = sys.argv[1:]
t0, secs = float(t0), float(secs)
minutes = max(1, int(secs // 60))
rss = [(float(t) - t0, int(k)) for t, k in (l.split() for l in open(rss_file) if len(l.split()) == 2)]

def rss_at(t):  # the last sample at or before t
    got = [k for at, k in rss if at <= t + 0.5]
    return got[-1] if got else 0

def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(len(v) * p / 100))] if v else 0

per_min = [[] for _ in range(minutes)]
kinds = {}
for f in files:
    kind = f.rsplit("-", 1)[1].split(".")[0]
    lat, bad, s503 = [], 0, 0
    for line in open(f):
        t, us, status = line.split()
        at = float(t) - t0
        if at < 0 or at >= secs:
            continue
        us, status = int(us), int(status)
        lat.append(us)
        per_min[min(minutes - 1, int(at // 60))].append(us)
        s503 += status == 503
        bad += status // 100 != 2 and status != 503
    kinds[kind] = (len(lat), pct(lat, 99), bad, s503)
first, last = rss_at(60), rss_at(secs)
text = "; ".join(f"{m + 1}: {rss_at(60 * (m + 1)) / 1024:.1f} MiB, p99 {pct(v, 99) / 1000:.2f} ms"
                 for m, v in enumerate(per_min))
print(f"SK_RSS_FIRST={first} SK_RSS_END={last} SK_MINUTES='{text}'")
for k, (n, p99, bad, s503) in kinds.items():
    print(f"SK_{k.upper()}_N={n} SK_{k.upper()}_P99={p99} SK_{k.upper()}_BAD={bad} SK_{k.upper()}_503={s503}")
PY
)"
SK_503=$((SK_HB_503 + SK_POLL_503 + SK_STAFF_503))
SK_BAD=$((SK_HB_BAD + SK_POLL_BAD + SK_STAFF_BAD))
fi  # soakb

# A request's captured statements ($WORK/<name>.sql and .vars) run alone: one pgbench client,
# one request's statements after the other, on the bench's database or the one named; leaves the
# latency average (ms) in UA_LAT.
up_alone() {  # name [database]
  local defs=() v
  while IFS= read -r v; do defs+=(-D "$v"); done <"$WORK/$1.vars"
  "$PGBENCH" -h "$PG_HOST" -p "$PG_PORT" -U "$PG_USER" -n -M prepared -c 1 -j 1 -T "$SECS" \
    "${defs[@]}" -f "$WORK/$1.sql" "${2:-$DB}" >"$WORK/pgbench-$1.out" 2>&1 ||
    die "pgbench $1 failed: $(cat "$WORK/pgbench-$1.out")"
  UA_LAT="$(sed -nE 's/^latency average = ([0-9.]+) ms.*/\1/p' "$WORK/pgbench-$1.out" | head -1)"
  [ -n "$UA_LAT" ] || die "pgbench $1 printed no latency"
}

# ---- 18. upper node: 200 children pushing, a submissions list, a large upload, the statistics ----

if upb; then
UP_PREFIX="BUP$$-"
UP_SECS=$((UP_INTERVAL * 2))
UP_CONFIG="$WORK/config-upper.yaml"
# The same server in upper mode, with the bucket the children's uploads go to.
sed -e 's/^mode: school$/mode: upper/' -e 's/buckets: \["bench-videos"\]/buckets: ["bench-videos", "sync"]/' \
  "$WORK/config.yaml" >"$UP_CONFIG"
grep -q '^mode: upper$' "$UP_CONFIG" && grep -q '"sync"' "$UP_CONFIG" || die "no upper configuration"
say "18. seeding $UP_CHILDREN child nodes with their sync tokens and $(fmt "$UP_SESSIONS") synced sessions"
seed_staff bench_up_admin 'Upper Admin' admin
# Child i is "<prefix><i, three digits>" with the sync token "tok-<code>", as paced_load.py names
# its clients; the sessions spread over the children and the last 25 days.
psql_db <<SQL >/dev/null
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
INSERT INTO registered_schools (school_code, name, api_key_hash, node_kind, last_sync_at)
  SELECT x.code, format('Bench School %s', i),
         encode(sha256(convert_to('tok-' || x.code, 'UTF8')), 'hex'), 'school', now()
  FROM generate_series(0, $UP_CHILDREN - 1) i,
       LATERAL (SELECT '$UP_PREFIX' || lpad(i::text, 3, '0') AS code) x;
INSERT INTO synced_sessions (school_id, external_session_id, session_type, title, experiment_name,
                             lab_name, grade, class_name, subject, teacher_name, status,
                             duration_minutes, total_seats, submitted, started_at, ended_at,
                             origin_school_code, origin_school_name)
  SELECT r.id, 1000000 + k, (ARRAY['lesson', 'lesson', 'lesson', 'exam'])[1 + k % 4],
         format('Bench Session %s', k), format('实验%s', k % 120), format('实验室%s', k % 6),
         (ARRAY['七年级', '八年级', '九年级'])[1 + k % 3], format('%s班', 1 + k % 12),
         (ARRAY['physics', 'chemistry', 'biology'])[1 + k % 3], format('教师%s', k % 800),
         'finished', 45, 40, 30 + k % 11, now() - make_interval(mins => 60 + k % 36000),
         now() - make_interval(mins => 15 + k % 36000), r.school_code, r.name
  FROM generate_series(1, $UP_SESSIONS) k
  JOIN registered_schools r ON r.school_code = '$UP_PREFIX' || lpad((k % $UP_CHILDREN)::text, 3, '0');
SQL
psql_db -c "VACUUM ANALYZE registered_schools, synced_sessions" >/dev/null
UP_SEEDED="$(psql_db -At -c "SELECT count(*) FROM synced_sessions s JOIN registered_schools r ON r.id = s.school_id
  WHERE r.school_code LIKE '$UP_PREFIX%'")"
[ "$UP_SEEDED" = "$UP_SESSIONS" ] || die "$UP_SEEDED of $UP_SESSIONS synced sessions seeded"

envelope() { python3 "$BENCH/upper_node.py" envelope "$@"; }
envelope --type session --submissions "$UP_SUBS" >"$WORK/up-session.json"
envelope --type summary >"$WORK/up-summary.json"
envelope --type session --submissions "$UP_SUBS" --event warm-1 --session 1 >"$WORK/up-warm.json"
envelope --type session --submissions "$UP_SUBS" --event cap-1 --session 900001 >"$WORK/up-cap-small.json"
envelope --type session --submissions "$UP_BIG_SUBS" --event cap-2 --session 900002 >"$WORK/up-cap-big.json"
envelope --type summary --event cap-3 | sed "s/@DEVICE@/${UP_PREFIX}000/" >"$WORK/up-cap-summary.json"
up_push() {  # envelope file, as child 000
  curl -sf -o /dev/null -X POST "$BASE/api/v1/sync/push" -H 'Content-Type: application/json' \
    -H "Authorization: Bearer tok-${UP_PREFIX}000" -H "X-School-Code: ${UP_PREFIX}000" \
    --data-binary @"$1" || die "push of $(basename "$1") failed"
}
up_session_id() {  # child 000's synced session of this external id
  psql_db -At -c "SELECT s.id FROM synced_sessions s JOIN registered_schools r ON r.id = s.school_id
    WHERE r.school_code = '${UP_PREFIX}000' AND s.external_session_id = $1"
}
up_get() {  # token, path, reply file
  curl -sf -o "$3" -H "Authorization: Bearer $1" "$BASE$2" || die "GET $2 failed"
}
up_items() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["items"] or []))' "$1"; }

say "18. the statements of one push of each kind, of a submissions list and of the statistics"
SERVER_CONFIG="$UP_CONFIG"
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB SET log_statement = 'all'"
start_server upcapture
UP_TOKEN="$(login_token bench_up_admin)" || die "login of bench_up_admin failed"
# One push and one list before the counted ones: the first request of a kind prepares its
# statements and fills the caches.
up_push "$WORK/up-warm.json"
up_get "$UP_TOKEN" "/api/v1/upper/sessions/$(up_session_id 1)/submissions" "$WORK/up-list.json"
UP_OFF="$(stat -c %s "$PG_LOG")"
mark up-0; up_push "$WORK/up-cap-small.json"; mark up-1; up_push "$WORK/up-cap-big.json"; mark up-2
up_push "$WORK/up-cap-summary.json"; mark up-3
UP_SMALL_ID="$(up_session_id 900001)" UP_BIG_ID="$(up_session_id 900002)"
up_get "$UP_TOKEN" "/api/v1/upper/sessions/$UP_SMALL_ID/submissions" "$WORK/up-list-small.json"; mark up-4
up_get "$UP_TOKEN" "/api/v1/upper/sessions/$UP_BIG_ID/submissions" "$WORK/up-list-big.json"; mark up-5
up_get "$UP_TOKEN" "/api/v1/upper/stats/detail" "$WORK/up-stats.json"; mark up-6
UP_BACKENDS="$(psql_db -At -c "SELECT string_agg(pid::text, ',') FROM pg_stat_activity
  WHERE datname = current_database() AND pid <> pg_backend_pid()")"
stop_server
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB RESET log_statement"
[ "$(up_items "$WORK/up-list-small.json")" = "$UP_SUBS" ] || die "the list of $UP_SUBS submissions is not whole"
[ "$(up_items "$WORK/up-list-big.json")" = "$UP_BIG_SUBS" ] || die "the list of $UP_BIG_SUBS submissions is not whole"
up_capture() {  # name, first mark, second mark -> the statement list
  local out
  out="$(python3 "$BENCH/pgcapture.py" --log "$PG_LOG" --offset "$UP_OFF" --pids "$UP_BACKENDS" \
    --after "orvella-bench-$2" --before "orvella-bench-$3" --script "$WORK/$1.sql" --vars "$WORK/$1.vars")"
  echo "$out"
}
up_count() { grep -cE '^  [0-9]+\. ' <<<"$1" || true; }
STMTS_UP_PUSH="$(up_capture uppush up-0 up-1)"
STMTS_UP_PUSH_BIG="$(up_capture uppushbig up-1 up-2)"
STMTS_UP_SUMMARY="$(up_capture upsummary up-2 up-3)"
STMTS_UP_LIST="$(up_capture uplist up-3 up-4)"
STMTS_UP_LIST_BIG="$(up_capture uplistbig up-4 up-5)"
STMTS_UP_STATS="$(up_capture upstats up-5 up-6)"
UP_PUSH_N="$(up_count "$STMTS_UP_PUSH")" UP_PUSH_BIG_N="$(up_count "$STMTS_UP_PUSH_BIG")"
UP_LIST_N="$(up_count "$STMTS_UP_LIST")" UP_LIST_BIG_N="$(up_count "$STMTS_UP_LIST_BIG")"
UP_SUMMARY_N="$(up_count "$STMTS_UP_SUMMARY")" UP_STATS_N="$(up_count "$STMTS_UP_STATS")"
UP_STATS_BYTES="$(stat -c %s "$WORK/up-stats.json")"

# The files of a push name the ids its submissions were just given: in the replay they are the
# ids of the submissions the replay inserted (same order, one after the other).
python3 - "$WORK/uppush.sql" "$WORK/uppush.vars" "$UP_SMALL_ID" <<'PY' || die "the push's file insert not found"
import json, re, sys
script, varfile, session = sys.argv[1], sys.argv[2], sys.argv[3]
values = dict(line.rstrip("\n").split("=", 1) for line in open(varfile) if "=" in line)
lines = open(script).read().split("\n")
done = False
for i, line in enumerate(lines):
    m = re.search(r"INSERT INTO synced_submission_files .*json_to_recordset\(:(s\d+_\d+)::json\)", line)
    if not m or "SELECT x.sub," not in line:
        continue
    base = min(f["sub"] for f in json.loads(values[m.group(1)]))
    lines[i] = line.replace("SELECT x.sub,", f"SELECT x.sub - {base} + (SELECT min(id) FROM "
                            f"synced_submissions WHERE synced_session_id = {session}),", 1)
    done = True
open(script, "w").write("\n".join(lines))
sys.exit(0 if done else 1)
PY
up_alone uppush
UP_PUSH_ALONE="$UA_LAT"
up_alone upsummary
UP_SUMMARY_ALONE="$UA_LAT"

say "18. $UP_CHILDREN children each pushing a finished session ($UP_SUBS submissions) and an operations summary every $UP_INTERVAL s"
start_server upper
UP_TOKEN="$(login_token bench_up_admin)" || die "login of bench_up_admin failed"
up_push "$WORK/up-warm.json"
# A child pushes too seldom to keep its connection (the server ends a keep-alive connection idle
# for its read time, 30 s): every push connects anew.
up_load() {  # name, envelope file
  "${TERMINALS[@]}" python3 "$BENCH/paced_load.py" --url "$BASE" --method POST --body "$(cat "$2")" \
    --path /api/v1/sync/push --prefix "$UP_PREFIX" --token-prefix tok- --school-code --close \
    --count "$UP_CHILDREN" --interval "$UP_INTERVAL" --seconds "$UP_SECS" >"$WORK/wrk-$1.out" 2>&1
}
cpu_window_start uppush "$UP_INTERVAL"
up_load upsessions "$WORK/up-session.json" &
UP_P1=$!
up_load upsummaries "$WORK/up-summary.json" &
UP_P2=$!
wait "$UP_P1" || die "the session pushes failed: $(cat "$WORK/wrk-upsessions.out")"
wait "$UP_P2" || die "the summary pushes failed: $(cat "$WORK/wrk-upsummaries.out")"
cpu_window_end uppush
read_wrk upsummaries
UPM_P50=$W_P50 UPM_P99=$W_P99 UPM_N=$W_REQUESTS UPM_BAD=$((W_NON2XX + W_SOCKERR))
read_wrk upsessions
UPS_P50=$W_P50 UPS_P99=$W_P99 UPS_N=$W_REQUESTS UPS_BAD=$((W_NON2XX + W_SOCKERR))
UP_CPU_MS="$(awk -v t="$CW_TICKS" -v hz="$TICKS" -v n=$((UPS_N + UPM_N)) 'BEGIN { printf "%.2f", (n > 0 ? t / hz * 1000 / n : 0) }')"
UP_CPU_PCT=$CW_PCT

say "18. a $UP_UPLOAD_MB MiB recording streamed to the upper node"
UP_KEY="${UP_PREFIX}000/sessions/1/recordings/1_top.mp4"
up_s3args=(--endpoint "$ORVELLA_TEST_S3_ENDPOINT" --access-key "$ORVELLA_TEST_S3_ACCESS_KEY"
  --secret-key "$ORVELLA_TEST_S3_SECRET_KEY" --bucket sync --key "$UP_KEY")
UP_OBJECT_MADE=1
UP_UPLOAD="$("${TERMINALS[@]}" python3 "$BENCH/upper_node.py" upload --url "$BASE" --code "${UP_PREFIX}000" \
  --token "tok-${UP_PREFIX}000" --session 1 --bytes $((UP_UPLOAD_MB << 20)) --pid "$SERVER_PID")" ||
  die "the upload failed"
up_field() { sed -E "s/.*[ ]$1=([0-9.]+).*/\1/" <<<"$UP_UPLOAD"; }
UP_UP_STATUS="$(up_field status)" UP_UP_SECS="$(up_field seconds)"
UP_RSS_BEFORE="$(up_field rss_before_kb)" UP_RSS_PEAK="$(up_field rss_peak_kb)" UP_RSS_AFTER="$(up_field rss_after_kb)"
UP_RSS_GROWTH=$((UP_RSS_PEAK - UP_RSS_BEFORE))
[ "$UP_UP_STATUS" = 200 ] || say "warning: the upload answered $UP_UP_STATUS"

say "18. GET /api/v1/upper/stats/detail over $(fmt "$UP_SESSIONS") sessions, $UP_STATS_ROUNDS requests one after the other"
up_stats_get() {
  curl -sf -o /dev/null -w '%{time_total}\n' -H "Authorization: Bearer $UP_TOKEN" \
    "$BASE/api/v1/upper/stats/detail" || die "GET /api/v1/upper/stats/detail failed"
}
up_stats_get >/dev/null  # uncounted
UPT_C0="$(cpu_ticks "$SERVER_PID")"
for _ in $(seq 1 "$UP_STATS_ROUNDS"); do up_stats_get; done >"$WORK/up-stats-times"
UPT_C1="$(cpu_ticks "$SERVER_PID")"
stop_server
UPT_P50="$(sort -g "$WORK/up-stats-times" | awk '{ t[NR] = $1 } END { printf "%d", t[int((NR + 1) / 2)] * 1e6 }')"
UPT_MAX="$(sort -g "$WORK/up-stats-times" | awk 'END { printf "%d", $1 * 1e6 }')"
UPT_CPU_MS="$(awk -v c=$((UPT_C1 - UPT_C0)) -v hz="$TICKS" -v n="$UP_STATS_ROUNDS" 'BEGIN { printf "%.1f", c / hz * 1000 / n }')"
up_alone upstats
UPT_ALONE="$UA_LAT"
SERVER_CONFIG="$WORK/config.yaml"
fi  # upb

# ---- 20. node synchronisation: a school and its upper node ----

if nsb; then
NS_DB="${DB}_upper"
NS_DB_URL="postgresql://$PG_USER@$PG_HOST:$PG_PORT/$NS_DB?sslmode=disable"
NS_UP_PORT="$(free_port)"
NS_UP_BASE="http://127.0.0.1:$NS_UP_PORT"
NS_JOIN="bench-join-$$"
psql_up() { psql "$NS_DB_URL" -qX -v ON_ERROR_STOP=1 "$@"; }
# The upper node: the server in upper mode on its own database and port, with the bucket its
# children's uploads go to. The school: the bench's server with a sync section whose workers
# stay quiet while statements are counted.
sed -e 's/^mode: school$/mode: upper/' -e "s#/$DB?#/$NS_DB?#" -e "s/127.0.0.1:$PORT/127.0.0.1:$NS_UP_PORT/" \
  -e 's/buckets: \["bench-videos"\]/buckets: ["bench-videos", "sync"]/' "$WORK/config.yaml" >"$WORK/config-ns-upper.yaml"
grep -q '^mode: upper$' "$WORK/config-ns-upper.yaml" && grep -q "/$NS_DB?" "$WORK/config-ns-upper.yaml" ||
  die "no upper configuration for benchmark 20"
cp "$WORK/config.yaml" "$WORK/config-ns-school.yaml"
cat >>"$WORK/config-ns-school.yaml" <<YAML
sync:
  enabled: true
  upper_url: "$NS_UP_BASE"
  timeout_sec: 10
  recording_sync: true
  host_fingerprint: "bench-host"
  outbox_interval_sec: 3600
  exam_progress_interval_sec: 3600
  device_stats_interval_sec: 3600
  cascade_interval_sec: 3600
YAML
# The upper node runs through start_server and stop_server, beside the school's server.
ns_start_upper() {  # name
  local config=$SERVER_CONFIG base=$BASE pid=$SERVER_PID
  SERVER_CONFIG="$WORK/config-ns-upper.yaml" BASE="$NS_UP_BASE" SERVER_PID=""
  start_server "ns-upper-$1"
  NS_UP_PID=$SERVER_PID
  SERVER_CONFIG=$config BASE=$base SERVER_PID=$pid
}
ns_stop_upper() {
  local pid=$SERVER_PID
  SERVER_PID=$NS_UP_PID
  stop_server
  SERVER_PID=$pid NS_UP_PID=""
}
ns_call() {  # base, token, method, path, body -> the reply's body; dies unless 2xx
  local out
  out="$(python3 "$BENCH/node_sync.py" call --base "$1" --token "$2" --method "$3" --path "$4" --body "${5:-}")"
  [[ "$(head -1 <<<"$out")" =~ status=2[0-9][0-9] ]] || die "$3 $4 failed: $out"
  tail -n +2 <<<"$out"
}
ns_json() { python3 -c 'import json,sys; v=json.load(sys.stdin)
for k in sys.argv[1].split("."): v = v[int(k)] if k.isdigit() else v[k]
print(v)' "$1"; }
ns_backends() {  # database -> its server's backend PIDs
  psql "$ADMIN_URL" -At -c "SELECT string_agg(pid::text, ',') FROM pg_stat_activity
    WHERE datname = '$1' AND pid <> pg_backend_pid()"
}
ns_count() {  # from, to, pids
  python3 "$BENCH/candidate_import.py" count --log "$PG_LOG" --offset "$1" --end "$2" --pids "$3"
}

say "20. the upper node's database $NS_DB; the school registers with it"
psql "$ADMIN_URL" -qX -v ON_ERROR_STOP=1 -c "CREATE DATABASE $NS_DB" >/dev/null
NS_DB_MADE=1
ns_start_upper migrate
ns_stop_upper
seed_staff bench_ns_admin 'Sync Admin' admin
psql_db -c "INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true'" >/dev/null
psql_up <<SQL >/dev/null
CREATE EXTENSION IF NOT EXISTS pgcrypto;
INSERT INTO users (username, password_hash, display_name, role)
  SELECT 'bench_ns_up', crypt('$PASSWORD', gen_salt('bf', 10)), 'Upper Admin', 'admin';
DROP EXTENSION pgcrypto;
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
SQL
ns_up_login() {
  curl -sf -X POST "$NS_UP_BASE/api/v1/auth/login" -H 'Content-Type: application/json' \
    -d "{\"username\":\"bench_ns_up\",\"password\":\"$PASSWORD\"}" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])'
}
# An upper exam task of the template with one room group and N candidates (no photos); its ID.
ns_seed_task() {  # name, candidates
  psql_up -At <<SQL | tail -1
WITH t AS (INSERT INTO exam_tasks (name, subject, status, experiment_id)
             VALUES ('$1', 'physics', 'draft', $NS_UP_EXP) RETURNING id),
     g AS (INSERT INTO exam_groups (exam_task_id, name, sort_order) SELECT id, '第一考场', 1 FROM t RETURNING id, exam_task_id),
     c AS (INSERT INTO exam_candidates (exam_task_id, exam_group_id, student_no, name, grade, class_name,
                                        seat_no, exam_subject, id_card_no, registration_no, gender)
             SELECT g.exam_task_id, g.id, format('NS%s', lpad(i::text, 6, '0')), format('考生%s', i), '初二',
                    format('%s班', i % 20 + 1), lpad(i::text, 4, '0'), 'physics',
                    format('11010120%s', lpad(i::text, 8, '0')), format('BM%s', i), (ARRAY['男','女'])[1 + i % 2]
             FROM g, generate_series(1, $2) i RETURNING 1)
SELECT id FROM t, (SELECT count(*) FROM c) n;
SQL
}
ns_publish() {  # upper task
  ns_call "$NS_UP_BASE" "$NS_UP_TOKEN" POST "/api/v1/upper/exam-tasks/$1/publish" "{\"school_ids\":[$NS_CHILD]}" >/dev/null
}
ns_pull() {  # -> "ms imported failed"
  local out
  out="$(python3 "$BENCH/node_sync.py" call --base "$BASE" --token "$NS_TOKEN" --path /api/v1/sync/pull-exam-tasks)"
  [[ "$(head -1 <<<"$out")" =~ status=200 ]] || die "pull-exam-tasks failed: $out"
  echo "$(sed -E 's/.*ms=([0-9.]+).*/\1/' <<<"$(head -1 <<<"$out")") $(tail -n +2 <<<"$out" | ns_json imported) $(tail -n +2 <<<"$out" | ns_json failed)"
}

# (a) Statements of a pull of 50 and of 5,000 candidates on each side, from the statement log.
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB SET log_statement = 'all'"
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $NS_DB SET log_statement = 'all'"
ns_start_upper count
SERVER_CONFIG="$WORK/config-ns-school.yaml"
start_server nscount
NS_UP_TOKEN="$(ns_up_login)" || die "login of bench_ns_up failed"
NS_TOKEN="$(login_token bench_ns_admin)" || die "login of bench_ns_admin failed"
ns_call "$NS_UP_BASE" "$NS_UP_TOKEN" PUT /api/v1/upper/sync-join-code "{\"join_code\":\"$NS_JOIN\"}" >/dev/null
ns_call "$BASE" "$NS_TOKEN" PUT /api/v1/sync/config \
  "{\"upper_url\":\"$NS_UP_BASE\",\"join_code\":\"$NS_JOIN\",\"enabled\":true,\"recording_sync\":true}" >/dev/null
NS_CODE="$(ns_call "$BASE" "$NS_TOKEN" POST /api/v1/sync/register-to-upper | ns_json school_code)"
NS_CHILD="$(psql_up -At -c "SELECT id FROM registered_schools WHERE school_code = '$NS_CODE'")"
[ -n "$NS_CHILD" ] || die "the school is not registered with its upper node"
NS_UP_EXP="$(ns_call "$NS_UP_BASE" "$NS_UP_TOKEN" POST /api/v1/experiments \
  '{"name":"Bench Sync Experiment","subject":"physics","grade_level":"junior"}' | ns_json id)"
ns_call "$NS_UP_BASE" "$NS_UP_TOKEN" POST /api/v1/upper/templates/publish \
  "{\"experiment_id\":$NS_UP_EXP,\"school_ids\":[$NS_CHILD]}" >/dev/null
[ "$(ns_call "$BASE" "$NS_TOKEN" POST /api/v1/sync/pull-templates | ns_json imported)" = 1 ] ||
  die "the template did not come down"
# One pull before the counted ones: the first of its kind prepares its statements.
ns_publish "$(ns_seed_task 'Bench Sync warm' 2)"
read -r _ NS_WARM_IMPORTED _ <<<"$(ns_pull)"
[ "$NS_WARM_IMPORTED" = 1 ] || die "the first exam task did not come down"
ns_publish "$(ns_seed_task "Bench Sync $NS_SMALL" "$NS_SMALL")"
NS_OFF0="$(stat -c %s "$PG_LOG")"
read -r _ NS_I1 NS_F1 <<<"$(ns_pull)"
NS_OFF1="$(stat -c %s "$PG_LOG")"
ns_publish "$(ns_seed_task "Bench Sync $NS_ROWS" "$NS_ROWS")"
NS_OFF2="$(stat -c %s "$PG_LOG")"
read -r _ NS_I2 NS_F2 <<<"$(ns_pull)"
NS_OFF3="$(stat -c %s "$PG_LOG")"
NS_SCHOOL_PIDS="$(ns_backends "$DB")" NS_UP_PIDS="$(ns_backends "$NS_DB")"
stop_server
ns_stop_upper
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $DB RESET log_statement"
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $NS_DB RESET log_statement"
[ "$NS_I1/$NS_F1/$NS_I2/$NS_F2" = "1/0/1/0" ] || die "the counted pulls imported $NS_I1/$NS_F1 and $NS_I2/$NS_F2"
NS_LOCAL_ROWS="$(psql_db -At -c "SELECT count(*) FROM exam_candidates c JOIN exam_tasks t ON t.id = c.exam_task_id
  WHERE t.name = 'Bench Sync $NS_ROWS'")"
[ "$NS_LOCAL_ROWS" = "$NS_ROWS" ] || die "$NS_LOCAL_ROWS of $NS_ROWS candidates imported"
NS_SCHOOL_SMALL="$(ns_count "$NS_OFF0" "$NS_OFF1" "$NS_SCHOOL_PIDS")" NS_SCHOOL_BIG="$(ns_count "$NS_OFF2" "$NS_OFF3" "$NS_SCHOOL_PIDS")"
NS_UP_SMALL="$(ns_count "$NS_OFF0" "$NS_OFF1" "$NS_UP_PIDS")" NS_UP_BIG="$(ns_count "$NS_OFF2" "$NS_OFF3" "$NS_UP_PIDS")"

# (a) Timed: pulls of 5,000 candidates, each of a new task, beside CSV imports of as many into a
# task of the school's own, alternating; the fastest of each counted.
say "20. $NS_ROUNDS pulls of an exam task of $(fmt "$NS_ROWS") candidates beside as many CSV imports of them"
ns_start_upper timed
start_server nstimed
NS_UP_TOKEN="$(ns_up_login)" || die "login of bench_ns_up failed"
NS_TOKEN="$(login_token bench_ns_admin)" || die "login of bench_ns_admin failed"
: >"$WORK/ns-pulls" && : >"$WORK/ns-imports"
for r in $(seq 1 "$NS_ROUNDS"); do
  ns_publish "$(ns_seed_task "Bench Sync timed $r" "$NS_ROWS")"
  read -r ms imported failed <<<"$(ns_pull)"
  [ "$imported/$failed" = 1/0 ] || die "timed pull $r imported $imported, failed $failed"
  echo "$ms" >>"$WORK/ns-pulls"
  python3 "$BENCH/candidate_import.py" run --base "$BASE" --token "$NS_TOKEN" --rows "$NS_ROWS" |
    sed -E 's/.*ms=([0-9.]+).*/\1/' >>"$WORK/ns-imports" || die "CSV import $r failed"
done
NS_PULL_MS="$(sort -g "$WORK/ns-pulls" | head -1)" NS_IMPORT_MS="$(sort -g "$WORK/ns-imports" | head -1)"

# (b) Lessons ended while the upper node stalls (it accepts and never answers), then with sync off.
say "20. $NS_LESSONS lessons ended with the upper node stalled, $NS_LESSONS with sync off"
NS_LAB="$(psql_db -At -c "INSERT INTO labs (name) VALUES ('Bench Sync Room $$') RETURNING id" | head -1)"
ns_lessons() {  # tag -> ids of new running lessons
  psql_db -At -c "WITH s AS (INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes, started_at)
    SELECT $NS_LAB, 'lesson', 'running', format('Bench Sync Lesson $1 %s', i), 45, now()
    FROM generate_series(1, $NS_LESSONS) i RETURNING id) SELECT string_agg(id::text, ',') FROM s"
}
ns_ends() {  # ids -> median ms
  local out
  out="$(python3 "$BENCH/node_sync.py" ends --base "$BASE" --token "$NS_TOKEN" --ids "$1")"
  [[ "$out" =~ bad=0 ]] || die "lesson ends failed: $out"
  sed -E 's/.*median_ms=([0-9.]+).*/\1/' <<<"$out"
}
stop_server
python3 "$BENCH/node_sync.py" stall --port-file "$WORK/ns-stall-port" &
NS_STALL_PID=$!
for _ in $(seq 1 100); do [ -s "$WORK/ns-stall-port" ] && break; sleep 0.05; done
[ -s "$WORK/ns-stall-port" ] || die "the stalled upper node did not listen"
psql_db -c "UPDATE system_config SET value = 'http://127.0.0.1:$(cat "$WORK/ns-stall-port")'
  WHERE key = 'sync_upper_url'" >/dev/null
start_server nsstalled
NS_TOKEN="$(login_token bench_ns_admin)" || die "login of bench_ns_admin failed"
NS_STALLED_MS="$(ns_ends "$(ns_lessons stalled)")"
stop_server
kill "$NS_STALL_PID" 2>/dev/null; wait "$NS_STALL_PID" 2>/dev/null || true
NS_STALL_PID=""
psql_db -c "UPDATE system_config SET value = 'false' WHERE key = 'sync_enabled'" >/dev/null
start_server nsoff
NS_TOKEN="$(login_token bench_ns_admin)" || die "login of bench_ns_admin failed"
NS_OFF_MS="$(ns_ends "$(ns_lessons off)")"
stop_server
psql_db -c "UPDATE system_config SET value = '$NS_UP_BASE' WHERE key = 'sync_upper_url';
  UPDATE system_config SET value = 'true' WHERE key = 'sync_enabled'" >/dev/null

# (c) A 500 MiB recording of a finished lesson streamed from the object store to the upper node.
say "20. a $NS_UPLOAD_MB MiB recording streamed from the school to its upper node"
NS_SESSION="$(psql_db -At -c "INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes, started_at, ended_at)
  VALUES ($NS_LAB, 'lesson', 'finished', 'Bench Sync Upload', 45, now() - interval '1 hour', now()) RETURNING id" | head -1)"
NS_KEY="recordings/sessions/$NS_SESSION/bench-ns-$$.mp4"
ns_s3args=(--endpoint "$ORVELLA_TEST_S3_ENDPOINT" --access-key "$ORVELLA_TEST_S3_ACCESS_KEY"
  --secret-key "$ORVELLA_TEST_S3_SECRET_KEY" --bucket bench-videos --key "$NS_KEY")
NS_OBJECT_MADE=1
python3 "$BENCH/stream_readers.py" put "${ns_s3args[@]}" --size $((NS_UPLOAD_MB << 20)) ||
  die "the recording could not be stored"
NS_REC="$(psql_db -At -c "INSERT INTO session_recordings (session_id, role, bucket, object_key, status, size_bytes, ended_at)
  VALUES ($NS_SESSION, 'top', 'bench-videos', '$NS_KEY', 'completed', $((NS_UPLOAD_MB << 20)), now()) RETURNING id" | head -1)"
NS_UP_KEY="$NS_CODE/sessions/$NS_SESSION/recordings/${NS_REC}_top.mp4"
start_server nsupload
NS_TOKEN="$(login_token bench_ns_admin)" || die "login of bench_ns_admin failed"
# The session goes up first (the upper node takes recordings of its synced sessions only),
# without its recording.
ns_call "$BASE" "$NS_TOKEN" POST "/api/v1/sync/sessions/$NS_SESSION/push" '{"recording_sync":false}' >/dev/null
NS_UPLOAD="$(python3 "$BENCH/node_sync.py" upload --base "$BASE" --token "$NS_TOKEN" --pid "$SERVER_PID")" ||
  die "the upload failed"
stop_server
ns_stop_upper
ns_field() { sed -E "s/.*[ ]$1=([0-9.]+).*/\1/" <<<"$NS_UPLOAD"; }
NS_UP_STATUS="$(ns_field status)" NS_UP_SECS="$(ns_field seconds)" NS_UP_PUSHED="$(ns_field pushed)"
NS_RSS_BEFORE="$(ns_field rss_before_kb)" NS_RSS_PEAK="$(ns_field rss_peak_kb)" NS_RSS_AFTER="$(ns_field rss_after_kb)"
NS_RSS_GROWTH=$((NS_RSS_PEAK - NS_RSS_BEFORE))
NS_UP_LOG="$(psql_db -At -c "SELECT status || CASE WHEN error_message <> '' THEN ': ' || error_message ELSE '' END
  FROM sync_recording_outbound_log WHERE recording_id = $NS_REC")"
SERVER_CONFIG="$WORK/config.yaml"
fi  # nsb

# ---- 23. the local overview: 500 terminals, 500 push connections ----

if ovb; then
OV_PREFIX="bench-ov-$$-"
# The server on a database of its own: the overview lists every terminal of the school, so the
# other benchmarks' terminals stay out of it.
own_database ov 23
OV_DB="$OWN_DB" OV_URL="$OWN_URL"
psql_ov() { psql "$OV_URL" -qX -v ON_ERROR_STOP=1 "$@"; }
say "23. the overview's database $OV_DB: $OV_FEW terminals in one room, later $OV_TERMINALS in $((OV_TERMINALS / OV_FEW)) rooms"
# Room A with terminals "<prefix>a000".., rooms B with "<prefix>b000"..
DB_URL="$OV_URL" seed_terminals "Bench Ov A" 1 "$OV_FEW" "${OV_PREFIX}a"
ov_hold() {  # name, terminal prefix, count: the terminals keep the push websocket open
  rm -f "$WORK/$1.ready"
  "${TERMINALS[@]}" python3 "$BENCH/push_fanout.py" --url "$BASE" --prefix "$2" --token-prefix "$HB_TOKEN" \
    --count "$3" --hold "$WORK/$1.ready" >"$WORK/$1.out" 2>&1 &
  BG_PIDS+=("$!")
}
ov_ready() {  # names...: waits until each holder has all its terminals connected
  local n
  for n in "$@"; do
    for _ in $(seq 1 600); do [ -s "$WORK/$n.ready" ] && break; sleep 0.1; done
    [ -s "$WORK/$n.ready" ] || die "the terminals of $n did not connect: $(cat "$WORK/$n.out")"
  done
}
ov_unhold() {
  local p
  for p in "${BG_PIDS[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${BG_PIDS[@]}"; do wait "$p" 2>/dev/null; done
  BG_PIDS=()
}
ov_get() {  # reply file
  curl -sf -o "$1" "$BASE/api/v1/local/overview" || die "GET /api/v1/local/overview failed"
}
ov_field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1" "$2"; }
ov_mark() { psql_ov -c "SELECT 'orvella-bench-$1'" >/dev/null; }
ov_capture() {  # name, first mark, second mark -> the statement list
  python3 "$BENCH/pgcapture.py" --log "$PG_LOG" --offset "$OV_OFF" --pids "$OV_BACKENDS" \
    --after "orvella-bench-$2" --before "orvella-bench-$3" --script "$WORK/$1.sql" --vars "$WORK/$1.vars"
}
ov_backends() {
  psql "$ADMIN_URL" -At -c "SELECT string_agg(pid::text, ',') FROM pg_stat_activity
    WHERE datname = '$OV_DB' AND pid <> pg_backend_pid()"
}

# The terminals of room A on the push channel, and with more than those the other rooms' too.
ov_connect() {  # terminals
  local names=(ova)
  ov_hold ova "${OV_PREFIX}a" "$OV_FEW"
  if [ "$1" -gt "$OV_FEW" ]; then
    ov_hold ovb "${OV_PREFIX}b" "$(($1 - OV_FEW))"
    names+=(ovb)
  fi
  ov_ready "${names[@]}"
}
# One overview with that many terminals connected, counted in the statement log: its reply in
# $WORK/<name>.json, its statement list into the variable named (and <name>.sql and .vars).
ov_counted() {  # name, terminals, variable
  say "23. the statements of one overview at $2 terminals on the push channel"
  start_server "$1"
  ov_connect "$2"
  ov_get "$WORK/ov-warm.json"  # the first of its kind prepares its statements
  OV_OFF="$(stat -c %s "$PG_LOG")"
  ov_mark "$1-0"; ov_get "$WORK/$1.json"; ov_mark "$1-1"
  OV_BACKENDS="$(ov_backends)"
  printf -v "$3" '%s' "$(ov_capture "$1" "$1-0" "$1-1")"
  ov_unhold
  stop_server
  [ "$(ov_field "$WORK/$1.json" device_count)/$(ov_field "$WORK/$1.json" ws_connected)" = "$2/$2" ] ||
    die "the overview of $2 terminals counted $(ov_field "$WORK/$1.json" device_count) terminals, $(ov_field "$WORK/$1.json" ws_connected) connected"
}
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $OV_DB SET log_statement = 'all'"
ov_counted ovfew "$OV_FEW" STMTS_OV_FEW
DB_URL="$OV_URL" seed_terminals "Bench Ov B" $(((OV_TERMINALS - OV_FEW) / OV_FEW)) "$OV_FEW" "${OV_PREFIX}b"
psql_ov -c "VACUUM ANALYZE labs, seats, client_devices" >/dev/null
ov_counted ov "$OV_TERMINALS" STMTS_OV
psql "$ADMIN_URL" -qX -c "ALTER DATABASE $OV_DB RESET log_statement"
OV_BYTES="$(stat -c %s "$WORK/ov.json")"
ov_n() { grep -cE '^  [0-9]+\. ' <<<"$1" || true; }
OV_FEW_N="$(ov_n "$STMTS_OV_FEW")" OV_N="$(ov_n "$STMTS_OV")"

say "23. GET /api/v1/local/overview, one caller after the other for $SECS s, $OV_TERMINALS terminals connected"
# The server again, without the statement log.
start_server overview
ov_connect "$OV_TERMINALS"
warm -t1 -c1 "$BASE/api/v1/local/overview"
OV_C0="$(cpu_ticks "$SERVER_PID")"
run_wrk overview -t1 -c1 -d"${SECS}s" --latency "$BASE/api/v1/local/overview"
OV_C1="$(cpu_ticks "$SERVER_PID")"
OV_P50=$W_P50 OV_P99=$W_P99 OV_RPS=$W_RPS OV_BAD=$((W_NON2XX + W_SOCKERR)) OV_REQ=$W_REQUESTS
OV_CPU_MS="$(awk -v c=$((OV_C1 - OV_C0)) -v hz="$TICKS" -v n="$OV_REQ" 'BEGIN { printf "%.2f", (n > 0 ? c / hz * 1000 / n : 0) }')"
ov_unhold
stop_server
clean_redis "$OV_PREFIX"
up_alone ov "$OV_DB"
OV_ALONE="$UA_LAT"
SERVER_CONFIG="$WORK/config.yaml"
fi  # ovb

# ---- 24. the system monitor: buckets of 200 and of 20,000 objects ----

if monb; then
MON_BUCKET="bench-monitor-$$"
mon_s3args=(--endpoint "$ORVELLA_TEST_S3_ENDPOINT" --access-key "$ORVELLA_TEST_S3_ACCESS_KEY"
  --secret-key "$ORVELLA_TEST_S3_SECRET_KEY" --bucket "$MON_BUCKET")
# The server with one bucket, the benchmark's: the monitor lists every object of every bucket.
sed -e "s/buckets: \[\"bench-videos\"\]/buckets: [\"$MON_BUCKET\"]/" "$WORK/config.yaml" >"$WORK/config-mon.yaml"
grep -q "\"$MON_BUCKET\"" "$WORK/config-mon.yaml" || die "no configuration for benchmark 24"
seed_staff bench_mon_admin 'Monitor Admin' admin
say "24. $MON_FEW objects in the bucket $MON_BUCKET"
MON_OBJECTS_MADE=1
python3 "$BENCH/bucket_objects.py" put "${mon_s3args[@]}" --count "$MON_FEW" >/dev/null || die "the objects could not be stored"
SERVER_CONFIG="$WORK/config-mon.yaml"
start_server monitor
MON_TOKEN="$(login_token bench_mon_admin)" || die "login of bench_mon_admin failed"
mon_get() {  # -> seconds; the reply in $WORK/mon.json
  curl -sf -o "$WORK/mon.json" -w '%{time_total}\n' -H "Authorization: Bearer $MON_TOKEN" \
    "$BASE/api/v1/ops/system-monitor" || die "GET /api/v1/ops/system-monitor failed"
}
mon_count() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["monitor"]["storage"]
print(sum(b["object_count"] for b in d["object_buckets"] or []), d["object_total_bytes"])' "$WORK/mon.json"; }
mon_rounds() {  # name: MON_ROUNDS requests one after the other -> "p50_us slowest_us cpu_ms"
  local c0 c1
  mon_get >/dev/null  # uncounted
  c0="$(cpu_ticks "$SERVER_PID")"
  for _ in $(seq 1 "$MON_ROUNDS"); do mon_get; done >"$WORK/mon-$1.times"
  c1="$(cpu_ticks "$SERVER_PID")"
  sort -g "$WORK/mon-$1.times" | awk -v c=$((c1 - c0)) -v hz="$TICKS" -v n="$MON_ROUNDS" \
    '{ t[NR] = $1 } END { printf "%d %d %.1f\n", t[int((NR + 1) / 2)] * 1e6, t[NR] * 1e6, c / hz * 1000 / n }'
}
say "24. GET /api/v1/ops/system-monitor, $MON_ROUNDS requests one after the other, $MON_FEW objects"
read -r MON_FEW_P50 MON_FEW_MAX MON_FEW_CPU <<<"$(mon_rounds few)"
read -r MON_FEW_SEEN _ <<<"$(mon_count)"
say "24. $(fmt "$MON_OBJECTS") objects in the bucket"
python3 "$BENCH/bucket_objects.py" put "${mon_s3args[@]}" --first "$MON_FEW" --count "$((MON_OBJECTS - MON_FEW))" >&2 ||
  die "the objects could not be stored"
MON_HWM0="$(status_kb "$SERVER_PID" VmHWM)"
say "24. GET /api/v1/ops/system-monitor, $MON_ROUNDS requests one after the other, $(fmt "$MON_OBJECTS") objects"
read -r MON_P50 MON_MAX MON_CPU <<<"$(mon_rounds all)"
MON_HWM1="$(status_kb "$SERVER_PID" VmHWM)"
read -r MON_SEEN MON_BYTES <<<"$(mon_count)"
stop_server
# The listing alone: the same pages asked by a plain client, one whole listing after the other.
MON_LIST="$("${TERMINALS[@]}" python3 "$BENCH/bucket_objects.py" list "${mon_s3args[@]}" --rounds 3)" ||
  die "the bucket could not be listed"
MON_LIST_MS="$(sed -E 's/.* median_ms=([0-9.]+).*/\1/' <<<"$MON_LIST")"
MON_LIST_N="$(sed -E 's/.* count=([0-9]+).*/\1/' <<<"$MON_LIST")"
[ "$MON_LIST_N" = "$MON_OBJECTS" ] || die "the plain listing found $MON_LIST_N objects"
SERVER_CONFIG="$WORK/config.yaml"
[ "$MON_FEW_SEEN/$MON_SEEN" = "$MON_FEW/$MON_OBJECTS" ] ||
  die "the monitor counted $MON_FEW_SEEN and $MON_SEEN objects, not $MON_FEW and $MON_OBJECTS"
python3 "$BENCH/bucket_objects.py" delete "${mon_s3args[@]}" --count "$MON_OBJECTS" --bucket-too >&2 &&
  MON_OBJECTS_MADE=0 || say "objects of $MON_BUCKET not removed"
fi  # monb
# ---- 25. content pack import: one lesson plan with a 512 MiB video ----

if cpb; then
CP_MB=512
say "25. content pack import of a lesson plan with a $CP_MB MiB video"
CP_DIR="$WORK/content-pack"
mkdir -p "$CP_DIR/lesson-plans/plan_1/files"
head -c $((CP_MB << 20)) /dev/urandom >"$CP_DIR/lesson-plans/plan_1/files/001.mp4"
cat >"$CP_DIR/lesson-plans/plan_1.json" <<'JSON'
{"name": "Bench pack plan", "subject": "physics", "files_dir": "plan_1",
 "sections_json": [{"order": 1, "type": "video", "title": "video", "video_source": "upload",
                    "video_object_key": "pack:files/001.mp4"}]}
JSON
cat >"$CP_DIR/manifest.json" <<'JSON'
{"format": "orvella-site-content-pack", "format_version": 3,
 "items": {"lesson_plans": [{"file": "lesson-plans/plan_1.json", "name": "Bench pack plan"}]}}
JSON
psql_db <<SQL >/dev/null
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
SQL
seed_staff bench_cp_admin "Bench Pack" admin
# The media bucket every media folder is in, made at start.
sed -e 's/buckets: \["bench-videos"\]/buckets: ["bench-videos", "videos"]/' "$WORK/config.yaml" >"$WORK/config-cp.yaml"
SERVER_CONFIG="$WORK/config-cp.yaml"
start_server contentpack
CP_TOKEN="$(login_token bench_cp_admin)" || die "login of bench_cp_admin failed"
CP_RSS_BEFORE="$(status_kb "$SERVER_PID" VmRSS)"
CP_RSS_PEAK="$CP_RSS_BEFORE"
CP_T0="$(now_ns)"
CP_JOB="$(curl -sf -X POST "$BASE/api/v1/ops/content-pack/import" -H "Authorization: Bearer $CP_TOKEN" \
  -H 'Content-Type: application/json' -d "{\"pack_dir\":\"$CP_DIR\"}" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["job"]["id"])')" || die "content pack import refused"
CP_STATUS=pending
for _ in $(seq 1 12000); do
  r="$(status_kb "$SERVER_PID" VmRSS)"
  [ "$r" -gt "$CP_RSS_PEAK" ] && CP_RSS_PEAK=$r
  CP_REPLY="$(curl -sf "$BASE/api/v1/ops/content-pack/jobs/$CP_JOB" -H "Authorization: Bearer $CP_TOKEN")"
  CP_STATUS="$(python3 -c 'import json,sys; print(json.load(sys.stdin)["job"]["status"])' <<<"$CP_REPLY")"
  [ "$CP_STATUS" = succeeded ] || [ "$CP_STATUS" = failed ] && break
  sleep 0.05
done
CP_SECS="$(awk -v t="$(($(now_ns) - CP_T0))" 'BEGIN { printf "%.1f", t / 1e9 }')"
CP_RSS_GROWTH=$((CP_RSS_PEAK - CP_RSS_BEFORE))
[ "$CP_STATUS" = succeeded ] || say "content pack job: $CP_REPLY"
stop_server
SERVER_CONFIG="$WORK/config.yaml"
rm -rf "$CP_DIR"
CP_KEY="$(psql_db -At -c "SELECT sections_json->0->>'video_object_key' FROM lesson_plans
  WHERE name = 'Bench pack plan' ORDER BY id DESC LIMIT 1")"
[ -z "$CP_KEY" ] || python3 "$BENCH/stream_readers.py" delete --endpoint "$ORVELLA_TEST_S3_ENDPOINT" \
  --access-key "$ORVELLA_TEST_S3_ACCESS_KEY" --secret-key "$ORVELLA_TEST_S3_SECRET_KEY" \
  --bucket videos --key "$CP_KEY" >/dev/null 2>&1 || say "object videos/$CP_KEY not removed"
fi  # cpb

# ---- the table ----

bad() { [ "$1" = 0 ] && echo "" || echo " ($1 failed)"; }
# How a captured request reaches PostgreSQL, from its statement list: "3 statements in 2 round
# trips, 3 sync points".
shape() {
  local n t p
  n="$(grep -cE '^  [0-9]+\. ' <<<"$1" || true)"
  t="$(grep -c '^  round trip ' <<<"$1" || true)"
  p="$(sed -nE 's/^  round trip .*, ([0-9]+) sync points?$/\1/p' <<<"$1" | awk '{ n += $1 } END { print n + 0 }')"
  echo "$n statement$([ "$n" = 1 ] || echo s) in $t round trip$([ "$t" = 1 ] || echo s), $p sync point$([ "$p" = 1 ] || echo s)"
}
if core; then
row "GET /api/v1/auth/me, wrk 2 threads 32 connections, req/s ÷ pgbench tps of its SQL as the server sends it ($(shape "$STMTS_ME"); -M prepared, 32 clients)" \
  "$(fmt "$ME_RPS") req/s$(bad "$ME_BAD")$ME_RTXT" "$(fmt "$ME_TPS") tps; $ME_CEIL" "$(ratio "$ME_RPS" "$ME_TPS")" "≥ 0.8" \
  "$(verdict ge "$(exact "$ME_RPS" "$ME_TPS")" 0.8)"
row "GET /api/v1/auth/me ÷ pgbench of the same statements each on its own (a round trip and a sync point each: the ceiling of the tables before; same round)" \
  "$(fmt "$ME_RPS") req/s" "$(fmt "$ME_TPS_EACH") tps" "$(ratio "$ME_RPS" "$ME_TPS_EACH")" "—" "—"
row "GET /api/v1/auth/me latency (same wrk run)" "p50 $(ms "$ME_P50"), p99 $(ms "$ME_P99")" "—" "—" "—" "—"
row "GET /api/v1/auth/me server cost (same wrk run; the server has $IO_THREADS I/O threads)" "$ME_COST" "—" "—" "—" "—"
row "GET /api/v1/users (first page of 20, $(fmt "$USERS") accounts), req/s ÷ pgbench tps of its SQL as the server sends it ($(shape "$STMTS_USERS"))" \
  "$(fmt "$USERS_RPS") req/s$(bad "$USERS_BAD")$USERS_RTXT" "$(fmt "$USERS_TPS") tps; $USERS_CEIL" "$(ratio "$USERS_RPS" "$USERS_TPS")" "≥ 0.8" \
  "$(verdict ge "$(exact "$USERS_RPS" "$USERS_TPS")" 0.8)"
row "GET /api/v1/users ÷ pgbench of the same statements each on its own (the ceiling before; same round)" \
  "$(fmt "$USERS_RPS") req/s" "$(fmt "$USERS_TPS_EACH") tps" "$(ratio "$USERS_RPS" "$USERS_TPS_EACH")" "—" "—"
row "GET /api/v1/users server cost (same wrk run)" "$USERS_COST" "—" "—" "—" "—"
fi  # core
if infob; then
row "GET /api/v1/info, requests per CPU-second, server ($IO_THREADS I/O threads) ÷ nginx ($IO_THREADS workers, same body)" \
  "$(fmt "$INFO_PER_CPU") req/CPU-s ($INFO_CPU CPU-s)$(bad "$INFO_BAD")$INFO_RTXT" "$(fmt "$NG_PER_CPU") req/CPU-s ($NG_CPU CPU-s)" \
  "$(ratio "$INFO_PER_CPU" "$NG_PER_CPU")" "≥ 0.7" "$(verdict ge "$(exact "$INFO_PER_CPU" "$NG_PER_CPU")" 0.7)"
row "GET /api/v1/info raw throughput, wrk 2 threads 32 connections (same runs)" \
  "$(fmt "$INFO_RPS") req/s" "$(fmt "$NG_RPS") req/s" "$(ratio "$INFO_RPS" "$NG_RPS")" "—" "—"
fi  # infob
if core; then
row "GET /api/v1/info p50 (1 connection) during $LOGIN_USERS concurrent logins ($(fmt "$LOGIN_RPS" 1) logins/s$(bad "$LOGIN_BAD")) ÷ idle p50" \
  "$(ms "$LOADED_P50")" "$(ms "$IDLE_P50") idle" "$(ratio "$LOADED_P50" "$IDLE_P50")" "≤ 2" \
  "$(verdict ge 2 "$(exact "$LOADED_P50" "$IDLE_P50")")"
row "Start-up to the first 200 of /api/v1/info, $(fmt "$PENDING") accounts to backfill (beside: a start with none)" \
  "$(fmt "$STARTUP_BACKFILL_MS") ms" "$(fmt "$STARTUP_BASE_MS") ms" "$(ratio "$STARTUP_BACKFILL_MS" "$STARTUP_BASE_MS")" "< 2000 ms" \
  "$(verdict lt "$STARTUP_BACKFILL_MS" 2000)"
row "RSS after ten GET /api/v1/org/classes/:id/students ($(fmt "$STUDENTS") rows, $(awk -v b="$BIG_BYTES" 'BEGIN{printf "%.1f", b/1048576}') MiB, first in $(fmt "$BIG_MS") ms; six at once) ÷ peak RSS after one" \
  "$(mib "$RSS_TEN") (peak $(mib "$HWM_TEN"))" "$(mib "$HWM_ONE") (before: $(mib "$RSS_BEFORE"))" "$(ratio "$RSS_TEN" "$HWM_ONE")" "< 2" \
  "$(verdict lt "$(exact "$RSS_TEN" "$HWM_ONE")" 2)"
fi  # core
if hb; then
row "POST /api/v1/device/heartbeat, $HB_TERMINALS terminals in $HB_ROOMS running lessons, each every $HB_INTERVAL s ($((SECS * 3)) s): latency, server CPU" \
  "p50 $(ms "$HBP_P50"), p99 $(ms "$HBP_P99") at $(fmt "$HBP_RPS" 1) req/s$(bad "$HBP_BAD"); $HBP_CPU_PCT % of one CPU ($HBP_CPU_MS ms CPU per heartbeat)" \
  "—" "—" "p99 < 50 ms" "$(verdict lt "$HBP_P99" 50000)"
row "POST /api/v1/device/heartbeat burst, wrk 2 threads 32 connections over the $HB_TERMINALS terminals, req/s ÷ pgbench tps of its SQL as the server sends it ($(shape "$STMTS_HB"))" \
  "$(fmt "$HBB_RPS") req/s$(bad "$HBB_BAD"), p50 $(ms "$HBB_P50"), p99 $(ms "$HBB_P99"), $HBB_CPU_MS ms server CPU per heartbeat; $HBB_SPLIT$HBB_RTXT" \
  "$(fmt "$HB_TPS") tps; $HB_CEIL" "$(ratio "$HBB_RPS" "$HB_TPS")" "≥ 0.8" "$(verdict ge "$(exact "$HBB_RPS" "$HB_TPS")" 0.8)"
row "POST /api/v1/device/heartbeat burst ÷ pgbench of the same statements each on its own (the ceiling before; same round)" \
  "$(fmt "$HBB_RPS") req/s" "$(fmt "$HB_TPS_EACH") tps" "$(ratio "$HBB_RPS" "$HB_TPS_EACH")" "—" "—"
fi  # hb
if pushb; then
row "Push fan-out: one POST /api/v1/devices/batch-command to $HB_TERMINALS terminals connected on /api/v1/device/ws, time until the last has read it ($PUSH_ROUNDS rounds)" \
  "p50 $(ms "$PUSH_P50"), p99 $(ms "$PUSH_P99"), max $(ms "$PUSH_MAX"); reply p50 $(ms "$PUSH_REPLY"); sent $PUSH_SENT of $HB_TERMINALS$(bad "$PUSH_LOST"); $PUSH_CPU_MS ms server CPU per round" \
  "—" "—" "p99 < 100 ms" "$(verdict lt "$PUSH_P99" 100000)"
fi  # pushb
if pointerb; then
row "Teacher pointer: PUT /api/v1/lessons/:id/teacher-pointer at $PTR_RATE/s ($(fmt "$PTR_ACHIEVED" 1)/s reached, $PTR_PUTS counted) to a room of $PTR_TERMINALS terminals on /api/v1/device/ws, time until the last has read it, while $HB_TERMINALS terminals poll" \
  "p50 $(ms "$PTR_P50"), p99 $(ms "$PTR_P99"), max $(ms "$PTR_MAX"); reply p50 $(ms "$PTR_REPLY50"), p99 $(ms "$PTR_REPLY99")$(bad "$PTR_LOST"); server $PTR_CPU_PCT % of one CPU with the polls" \
  "—" "—" "p99 < 100 ms" "$(verdict lt "$PTR_P99" 100000)"
row "GET /api/v1/device/live-share, whiteboard and teacher-pointer, $HB_TERMINALS terminals in $HB_ROOMS running lessons, each every $PTR_POLL_INTERVAL s (same run)" \
  "p50 $(ms "$POLL_P50"), p99 $(ms "$POLL_P99") at $(fmt "$POLL_RPS" 1) req/s$(bad "$POLL_BAD")$POLL_DETAIL" \
  "—" "—" "p99 < 50 ms" "$(verdict lt "$POLL_P99" 50000)"
fi  # pointerb

if streamsb; then
ST_TEXT="with $ST_STARTED of $ST_READERS readers streaming (half GET /api/v1/device/media/object as terminals, half GET /api/v1/media/object as staff; $ST_KBPS kB/s each, $(awk -v b="$ST_BYTES" 'BEGIN{printf "%.0f", b/1048576}') MiB read$(bad "$ST_READ_BAD")); server threads at most $ST_THREADS_MOST (before the readers: $ST_THREADS_BEFORE)"
row "GET /api/v1/auth/me p99, $ST_ME_CLIENTS callers each every 0.5 s, while $ST_READERS clients read object streams at $((ST_RATE / 1024)) kB/s, ÷ the same p99 without them" \
  "p99 $(ms "$ST_ME_LOADED")$(bad "$ST_LOADED_BAD") $ST_TEXT" "p99 $(ms "$ST_ME_IDLE") without$(bad "$ST_IDLE_BAD")" \
  "$(ratio "$ST_ME_LOADED" "$ST_ME_IDLE")" "≤ 2" "$(verdict ge 2 "$(exact "$ST_ME_LOADED" "$ST_ME_IDLE")")"
row "POST /api/v1/device/heartbeat p99, $HB_TERMINALS terminals each every $HB_INTERVAL s (same runs), with the readers ÷ without" \
  "p99 $(ms "$ST_HB_LOADED")" "p99 $(ms "$ST_HB_IDLE") without" \
  "$(ratio "$ST_HB_LOADED" "$ST_HB_IDLE")" "≤ 2" "$(verdict ge 2 "$(exact "$ST_HB_LOADED" "$ST_HB_IDLE")")"
fi  # streamsb

if practiceb; then
row "GET /api/v1/device/session, $HB_TERMINALS terminals in $HB_ROOMS running lessons with classroom practice ($PR_ITEMS-item paper, $PR_PICTURES pictures with signed links, deliveries stored and each seat's block kept between polls, $(fmt "$PR_BYTES") bytes a reply), each every $PR_INTERVAL s ($((SECS * 3)) s): latency, server CPU; ceiling: pgbench of the question-bank block's own SQL" \
  "p50 $(ms "$PR_P50"), p99 $(ms "$PR_P99") at $(fmt "$PR_RPS" 1) req/s$(bad "$PR_BAD"); $PR_CPU_PCT % of one CPU ($PR_CPU_MS ms CPU per poll)" \
  "$(fmt "$PR_TPS") tps (latency average ${PR_PGB_LAT} ms)" "—" "p99 < 50 ms, ≤ 1 ms CPU per poll" "$(verdict pr_ok)"
fi  # practiceb

if examb; then
row "GET /api/v1/exam-tasks, the whole list of $EX_TASKS exam tasks (each 2 room groups, 4 slots, 20 candidates; sessions and submissions by status; $(fmt "$EX_BYTES") bytes a reply), wrk 2 threads 32 connections, req/s ÷ pgbench tps of its SQL as the server sends it ($(shape "$STMTS_EX"))" \
  "$(fmt "$EX_RPS" 1) req/s$(bad "$EX_BAD"), p50 $(ms "$EX_P50"), p99 $(ms "$EX_P99")" "$(fmt "$EX_TPS" 1) tps; $EX_CEIL" \
  "$(ratio "$EX_RPS" "$EX_TPS")" "≥ 0.7" "$(verdict ge "$(exact "$EX_RPS" "$EX_TPS")" 0.7)"
row "GET /api/v1/exam-tasks ÷ pgbench of the same statements each on its own (the ceiling before; same run)" \
  "$(fmt "$EX_RPS" 1) req/s" "$(fmt "$EX_TPS_EACH" 1) tps" "$(ratio "$EX_RPS" "$EX_TPS_EACH")" "—" "—"
row "GET /api/v1/exam-tasks server cost (same wrk run)" "$EX_COST" "—" "—" "≤ 3 ms CPU" \
  "$(verdict ge 3000 "$EX_CPU_US")"
row "GET /api/v1/exam-tasks statements per request, $EX_TASKS tasks (beside: $EX_FEW tasks)" \
  "$EX_ALL_COUNT" "$EX_FEW_COUNT" "—" "equal" "$(verdict test "$EX_ALL_COUNT" = "$EX_FEW_COUNT")"
fi  # examb
if candb; then
row "POST /api/v1/exam-tasks/:id/candidates/import, $(fmt "$CI_ROWS") candidates (each with an ID-card number and a group) into one task: fastest of three: total, per row, statements per row (statement log of one import), server CPU per row; beside: $(fmt "$CI_SMALL") rows" \
  "$(fmt "$CI_MS") ms, $CI_MS_PER_ROW ms a row, $CI_PER_ROW statements a row, $CI_CPU_MS_PER_ROW ms server CPU a row" \
  "$(fmt "$CI_SMALL_MS") ms ($CI_SMALL_MS_PER_ROW ms a row, $CI_SMALL_PER_ROW statements a row)" "$(ratio "$CI_MS_PER_ROW" "$CI_SMALL_MS_PER_ROW")" "per-row ratio ≤ 1.5" \
  "$(verdict ge 1.5 "$(exact "$CI_MS_PER_ROW" "$CI_SMALL_MS_PER_ROW")")"
fi  # candb
if edb; then
row "Exam day: GET /api/v1/device/session, $ED_TERMINALS terminals seated in $ED_ROOMS running exams ($ED_SEATS seats a room, a verified candidate at each, a fixed $ED_ITEMS-item paper; $(fmt "$EDP_BYTES") bytes a reply), each every $ED_POLL_INTERVAL s, while each also saves its draft every $ED_SAVE_INTERVAL s ($ED_SECS s): latency; server CPU of both kinds together" \
  "p50 $(ms "$EDP_P50"), p99 $(ms "$EDP_P99") at $(fmt "$EDP_RPS" 1) req/s$(bad "$EDP_BAD"); $ED_CPU_PCT % of one CPU ($ED_CPU_MS ms CPU per request)" \
  "—" "—" "p99 < 50 ms" "$(verdict lt "$EDP_P99" 50000)"
row "Exam day: PUT /api/v1/device/exam-answers (a draft answering all $ED_ITEMS items), the same $ED_TERMINALS terminals each every $ED_SAVE_INTERVAL s (same run)" \
  "p50 $(ms "$EDS_P50"), p99 $(ms "$EDS_P99") at $(fmt "$EDS_RPS" 1) req/s$(bad "$EDS_BAD")" \
  "—" "—" "p99 < 50 ms" "$(verdict lt "$EDS_P99" 50000)"
row "Exam day: $ED_ROOMS exams whose common time runs out within one second (${ED_SPREAD_MS} ms apart, ended by the server's exam timer), time from the first end until all $ED_TERMINALS seats' submissions and answer sheets are \"submitted\" and every session finished, the terminals polling on" \
  "$( [ -n "$ED_END_MS" ] && echo "$(fmt "$ED_END_MS") ms" || echo "not reached in 60 s ($ED_SUBMITTED submissions, $ED_SHEETS sheets, $ED_FINISHED sessions)"); first hand-in at $ED_FIRST_IN_MS ms (the timer arms whole seconds), first to last hand-in $ED_SPAN_MS ms, all done $ED_AFTER_IN_MS ms after the first hand-in; $ED_END_CPU CPU-s server" \
  "—" "—" "< 10 s" "$( [ -n "$ED_END_MS" ] && verdict lt "$ED_END_MS" 10000 || echo "**FAIL**")"
fi  # edb
if srb; then
row "GET /api/v1/exam-tasks/:id/score-report, one exam task of $SR_SLOTS sessions with $(fmt "$SR_SHEETS") submitted, scored sheets over $SR_PAPERS papers ($SR_ROWS rows, $(fmt "$SR_BYTES") bytes a reply), $SR_REQUESTS requests one after the other: time; statements per request (statement log of one request)" \
  "p50 $(ms "$SR_P50"), slowest $(ms "$SR_MAX"); $SR_COUNT statements a request" "—" "—" "—" "—"
fi  # srb
if wqb; then
row "GET /api/v1/exam-tasks/:id/wrong-questions, one task of $WQ_SHEETS submitted sheets ($WQ_SESSIONS slots x $WQ_SEATS seats, each with its candidate) over $WQ_PAPERS papers of $WQ_ITEMS items, every sheet marked afresh ($WQ_QUESTIONS question lines, $WQ_STUDENTS students): $WQ_ROUNDS requests one after the other; statements of one request (statement log), of them reads of a paper's items" \
  "fastest $WQ_MIN_MS ms, median $WQ_MED_MS ms, $WQ_CPU_MS ms server CPU a request; $WQ_COUNT statements, $WQ_PAPER_READS papers' item lists read" \
  "—" "—" "—" "—"
fi  # wqb
if soakb; then
row "Soak: $HB_TERMINALS terminals in $HB_ROOMS running lessons, each POST /api/v1/device/heartbeat every $HB_INTERVAL s and GET /api/v1/device/session every $PR_INTERVAL s, and $SK_STAFF staff callers each GET /api/v1/lessons/:id/seats every second, for $((SK_SECS / 60)) min; the server at its default settings on all $SK_CPUS CPUs of the caller (one I/O thread a CPU, postgres.max_conns 32): resident memory at the end ÷ after the first minute, by minute with the p99 of the minute's requests; 503 answers" \
  "$(mib1 "$SK_RSS_END") at the end (by minute: $SK_MINUTES); $(fmt "$((SK_HB_N + SK_POLL_N + SK_STAFF_N))") requests: heartbeats p99 $(ms "$SK_HB_P99"), polls p99 $(ms "$SK_POLL_P99"), staff p99 $(ms "$SK_STAFF_P99"); $SK_503 answered 503$(bad "$SK_BAD"); $SK_THREADS server threads" \
  "$(mib1 "$SK_RSS_FIRST") after the first minute" "$(ratio "$SK_RSS_END" "$SK_RSS_FIRST")" "≤ 1.2, no 503" \
  "$(verdict sk_ok)"
fi  # soakb
if anb; then
an_ms() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); v=eval(sys.argv[2], {}, d); print(f"{v:.2f}" if isinstance(v, float) else v)' "$WORK/analytics.json" "$1"; }
an_report_row() {  # report name (analytics, score-report, wrong-questions), what it shows
  local r=$1
  row "GET /api/v1/exam-tasks/:id/$r, one task of $(an_ms sheets) submitted sheets over $(an_ms papers) papers of $(an_ms items) items ($2; $(fmt "$(an_ms "reports['$r']['bytes']")") bytes a reply), $(an_ms rounds) requests one after the other: server CPU a request ÷ one pass parsing and marking the same sheets (exam_marking_bench, same run)" \
    "$(an_ms "reports['$r']['cpu_ms']") ms server CPU a request; fastest $(an_ms "reports['$r']['fastest_ms']") ms, median $(an_ms "reports['$r']['median_ms']") ms, p90 $(an_ms "reports['$r']['p90_ms']") ms" \
    "$(an_ms ceiling_ms) ms CPU" "$(ratio "$(an_ms "reports['$r']['cpu_ms']")" "$(an_ms ceiling_ms)")" "≤ 10" \
    "$(verdict ge 10 "$(exact "$(an_ms "reports['$r']['cpu_ms']")" "$(an_ms ceiling_ms)")")"
}
an_report_row analytics "papers, questions, options, tags, scoring points, home schools"
row "GET /api/v1/exam-tasks/:id/analytics, $(an_ms "concurrent['callers']") staff at once, $(an_ms "concurrent['each']") views each (same task, same server)" \
  "p50 $(an_ms "concurrent['p50_ms']") ms, p99 $(an_ms "concurrent['p99_ms']") ms" "—" "—" "p99 ≤ 200 ms" \
  "$(verdict ge 200 "$(an_ms "concurrent['p99_ms']")")"
row "GET /api/v1/exam-tasks/:id/analytics statements per request, $(an_ms sheets) sheets (statement log; beside: a task of $(an_ms small_sheets) sheets over the same papers)" \
  "$(an_ms statements)" "$(an_ms statements_small)" "—" "15, equal" \
  "$(verdict test "$(an_ms statements)" = 15 -a "$(an_ms statements)" = "$(an_ms statements_small)")"
an_report_row score-report "a line per class, paper and session"
an_report_row wrong-questions "each sheet marked afresh: questions, classes, students"
row "The same sheets' stored answers parsed and walked, nothing marked (exam_marking_bench ParseWith/, same run): CPU of one pass over the $(an_ms rows) sheets" \
  "$(an_ms "' · '.join(f'{k} {v:.2f} ms' for k, v in parsers_ms.items())")" "—" "—" "—" "—"
fi  # anb
if upb; then
row "Upper node: $UP_CHILDREN children, each POST /api/v1/sync/push of \"session.finished\" (a new session of $UP_SUBS submissions, two files each) and of \"node.ops.summary\" every $UP_INTERVAL s ($UP_SECS s counted): latency of each kind, server CPU per push; beside: the statements of one push of each kind run alone (pgbench, one client, latency average)" \
  "sessions p50 $(ms "$UPS_P50"), p99 $(ms "$UPS_P99") ($UPS_N$(bad "$UPS_BAD")); summaries p50 $(ms "$UPM_P50"), p99 $(ms "$UPM_P99") ($UPM_N$(bad "$UPM_BAD")); $UP_CPU_MS ms server CPU per push ($UP_CPU_PCT % of one CPU)" \
  "session $UP_PUSH_ALONE ms ($UP_PUSH_N statements), summary $UP_SUMMARY_ALONE ms ($UP_SUMMARY_N statements)" \
  "$(ratio "$UPS_P50" "$(awk -v l="$UP_PUSH_ALONE" 'BEGIN { print l * 1000 }')")" "—" "—"
row "Statements of one POST /api/v1/sync/push of \"session.finished\" and of one GET /api/v1/upper/sessions/:id/submissions (statement log), a session of $UP_BIG_SUBS submissions (beside: $UP_SUBS)" \
  "push $UP_PUSH_BIG_N, list $UP_LIST_BIG_N" "push $UP_PUSH_N, list $UP_LIST_N" "—" "equal" \
  "$(verdict test "$UP_PUSH_BIG_N/$UP_LIST_BIG_N" = "$UP_PUSH_N/$UP_LIST_N")"
row "POST /api/v1/sync/recordings/push of a $UP_UPLOAD_MB MiB recording, streamed into the object store: the upper's resident memory growth (peak during the upload − before)" \
  "$(mib1 "$UP_RSS_GROWTH") (before $(mib1 "$UP_RSS_BEFORE"), peak $(mib1 "$UP_RSS_PEAK"), after $(mib1 "$UP_RSS_AFTER")); status $UP_UP_STATUS in $UP_UP_SECS s" \
  "—" "—" "< 64 MiB, 200" "$(verdict test "$UP_UP_STATUS" = 200 -a "$UP_RSS_GROWTH" -lt 65536)"
row "GET /api/v1/upper/stats/detail over $(fmt "$UP_SESSIONS") synced sessions of $UP_CHILDREN children (the last 30 days, $(fmt "$UP_STATS_BYTES") bytes a reply), $UP_STATS_ROUNDS requests one after the other; beside: its $UP_STATS_N statements (statement log, the login's among them) run alone (pgbench, one client, one after the other, latency average)" \
  "p50 $(ms "$UPT_P50"), slowest $(ms "$UPT_MAX"); $UPT_CPU_MS ms server CPU a request" "$UPT_ALONE ms" \
  "$(ratio "$UPT_P50" "$(awk -v l="$UPT_ALONE" 'BEGIN { print l * 1000 }')")" "—" "—"
fi  # upb

if nsb; then
row "Node sync: POST /api/v1/sync/pull-exam-tasks of a task of $(fmt "$NS_ROWS") candidates (no photos), the statements on the school's and on the upper node's side (statement log), beside a task of $NS_SMALL" \
  "school $NS_SCHOOL_BIG, upper $NS_UP_BIG" "school $NS_SCHOOL_SMALL, upper $NS_UP_SMALL" "—" "equal" \
  "$(verdict test "$NS_SCHOOL_BIG/$NS_UP_BIG" = "$NS_SCHOOL_SMALL/$NS_UP_SMALL")"
row "Node sync: the pull of $(fmt "$NS_ROWS") candidates (fastest of $NS_ROUNDS), beside the CSV import of as many into a task of the school's own (POST /api/v1/exam-tasks/:id/candidates/import, fastest of $NS_ROUNDS)" \
  "$(fmt "$NS_PULL_MS" 1) ms" "$(fmt "$NS_IMPORT_MS" 1) ms" "$(ratio "$NS_PULL_MS" "$NS_IMPORT_MS")" "—" "—"
row "Node sync: POST /api/v1/lessons/:id/end with the upper node stalled (it accepts and never answers; the push's deadline 10 s), median of $NS_LESSONS, ÷ the same with sync off" \
  "$(fmt "$NS_STALLED_MS" 2) ms" "$(fmt "$NS_OFF_MS" 2) ms" "$(ratio "$NS_STALLED_MS" "$NS_OFF_MS")" "≤ 1.5" \
  "$(verdict awk -v a="$NS_STALLED_MS" -v b="$NS_OFF_MS" 'BEGIN { exit !(b > 0 && a / b <= 1.5) }')"
row "Node sync: POST /api/v1/sync/push-recordings of a $NS_UPLOAD_MB MiB recording, streamed from the object store to the upper node: the school's resident memory growth (peak during the upload − before)" \
  "$(mib1 "$NS_RSS_GROWTH") (before $(mib1 "$NS_RSS_BEFORE"), peak $(mib1 "$NS_RSS_PEAK"), after $(mib1 "$NS_RSS_AFTER")); status $NS_UP_STATUS, $NS_UP_PUSHED pushed ($NS_UP_LOG) in $NS_UP_SECS s" \
  "—" "—" "< 64 MiB, 1 pushed" "$(verdict test "$NS_UP_PUSHED" = 1 -a "$NS_RSS_GROWTH" -lt 65536)"
fi  # nsb

if aichatb; then
row "Terminal AI assistant: POST /api/v1/device/ai-assistant/chat/sse, $AC_STREAMS terminals at once, each holding a stream of $AC_EVENTS events relayed from the assistant's stand-in (an event every $(awk -v s="$AC_INTERVAL" 'BEGIN { print s * 1000 }') ms, $(awk -v n="$AC_EVENTS" -v s="$AC_INTERVAL" 'BEGIN { print n * s }') s): time to the first event; gaps between the events as relayed" \
  "first event p50 $(ms "$AC_FIRST_P50"), p99 $(ms "$AC_FIRST_P99"); $AC_COMPLETED of $AC_STREAMS streams whole ($(fmt "$AC_EVENTS_GOT") events$(bad "$AC_CHAT_BAD")); gaps p99 $(ms "$AC_GAP_P99"), longest $(ms "$AC_GAP_MAX")" \
  "—" "—" "all whole" "$(verdict test "$AC_COMPLETED" = "$AC_STREAMS" -a "$AC_CHAT_BAD" = 0)"
row "POST /api/v1/device/heartbeat p99, $HB_TERMINALS terminals each every $HB_INTERVAL s, while the $AC_STREAMS chat streams run (same run), ÷ the same p99 without them" \
  "p99 $(ms "$AC_HB_LOADED")$(bad "$AC_LOADED_BAD")" "p99 $(ms "$AC_HB_IDLE") without$(bad "$AC_IDLE_BAD")" \
  "$(ratio "$AC_HB_LOADED" "$AC_HB_IDLE")" "≤ 1.5" "$(verdict ge 1.5 "$(exact "$AC_HB_LOADED" "$AC_HB_IDLE")")"
fi  # aichatb
if qnb; then
row "POST /api/v1/nl-query, $QN_CONCURRENT staff questions at once, each of an account of its own (the server's pool $((QN_CONCURRENT * 4)) connections, so its bound of a quarter of them at once is not reached; model SQL: the stand-in model answers each in $QN_DELAY s, the statement checked, limited and run read-only over a view), time until the last is answered (median of $QN_ROUNDS rounds) ÷ one question alone (median of $QN_ROUNDS)" \
  "$(ms "$QN_ALL_US") (slowest question $(ms "$QN_P99")); $QN_ANSWERED of $((QN_CONCURRENT * QN_ROUNDS)) answered, $QN_503 answered 503 ($QN_BUSY \"database busy\"), $QN_429 answered 429$(bad "$QN_OTHER"); $QN_GENERATE model calls" \
  "$(ms "$QN_ONE_US") alone$(bad "$QN_ONE_BAD")" "$(ratio "$QN_ALL_US" "$QN_ONE_US")" "≤ 3, no 503" \
  "$(verdict awk -v a="$QN_ALL_US" -v b="$QN_ONE_US" -v n="$QN_503" -v ok="$QN_ANSWERED" -v all="$((QN_CONCURRENT * QN_ROUNDS))" 'BEGIN { exit !(b > 0 && a / b <= 3 && n == 0 && ok == all) }')"
fi  # qnb
if ovb; then
row "GET /api/v1/local/overview (loopback), a school of $OV_TERMINALS terminals in $((OV_TERMINALS / OV_FEW)) rooms, every one connected to the push channel ($(fmt "$OV_BYTES") bytes a reply), one caller, wrk 1 thread 1 connection: latency, server CPU a request; beside: its $OV_N statements (statement log) run alone (pgbench, one client, latency average)" \
  "p50 $(ms "$OV_P50"), p99 $(ms "$OV_P99") at $(fmt "$OV_RPS" 1) req/s$(bad "$OV_BAD"); $OV_CPU_MS ms server CPU a request" "$OV_ALONE ms" \
  "$(ratio "$OV_P50" "$(awk -v l="$OV_ALONE" 'BEGIN { print l * 1000 }')")" "—" "—"
row "GET /api/v1/local/overview statements per request (statement log), $OV_TERMINALS terminals and push connections (beside: $OV_FEW in one room)" \
  "$OV_N" "$OV_FEW_N" "—" "equal" "$(verdict test "$OV_N" = "$OV_FEW_N")"
fi  # ovb
if monb; then
row "GET /api/v1/ops/system-monitor (the host's 200 ms processor sample, the storage checks, every object of the one bucket listed), $MON_ROUNDS requests one after the other, $(fmt "$MON_OBJECTS") objects of 1 KiB ($(fmt "$MON_BYTES") bytes) in the bucket: time, server CPU a request, the server's peak resident memory; beside: $MON_FEW objects" \
  "p50 $(ms "$MON_P50"), slowest $(ms "$MON_MAX"); $MON_CPU ms server CPU a request; peak resident $(mib1 "$MON_HWM1") (before: $(mib1 "$MON_HWM0"))" \
  "$MON_FEW objects: p50 $(ms "$MON_FEW_P50"), slowest $(ms "$MON_FEW_MAX"); $MON_FEW_CPU ms server CPU a request. The listing of the $(fmt "$MON_OBJECTS") alone (a plain client, the same pages, median of 3): $(fmt "$MON_LIST_MS" 1) ms" \
  "$(ratio "$MON_P50" "$MON_FEW_P50") (to the listing alone: $(ratio "$MON_P50" "$(awk -v l="$MON_LIST_MS" 'BEGIN { print l * 1000 }')"))" "—" "—"
fi  # monb
if cpb; then
row "Content pack: POST /api/v1/ops/content-pack/import of a pack of one lesson plan with a $CP_MB MiB video, streamed from the pack into the object store: resident memory growth (peak while the job ran − before)" \
  "$(mib1 "$CP_RSS_GROWTH") (before $(mib1 "$CP_RSS_BEFORE"), peak $(mib1 "$CP_RSS_PEAK")); job $CP_STATUS in $CP_SECS s" \
  "—" "—" "< 64 MiB, succeeded" "$(verdict test "$CP_STATUS" = succeeded -a "$CP_RSS_GROWTH" -lt 65536)"
fi  # cpb
if rbb; then
row "Terminals' heartbeat/poll p99 beside staff reports: $HB_TERMINALS terminals in $HB_ROOMS running lessons, each POST /api/v1/device/heartbeat every $HB_INTERVAL s and GET /api/v1/device/session every $PR_INTERVAL s, among $RB_STAFF staff calls a second (GET /api/v1/lessons/:id/seats; with the reports $RB_N of them are 3 GET /api/v1/exam-tasks/:id/analytics, 2 /score-report and 1 /wrong-questions of one task of $(fmt "$RB_SHEETS") sheets over 3 papers), $RB_SECS s a pass after an uncounted round, one server: p99 with the reports ÷ the same p99 without them (the larger of the two kinds' ratios)" \
  "heartbeats p99 $(ms "$RB1_HB"), polls p99 $(ms "$RB1_POLL"), seat grids p99 $(ms "$RB1_SEATS")$(bad "$RB1_BAD"); reports at $(fmt "$RB1_REP_RPS" 1)/s, p50 $(ms "$RB1_REP_P50"), p99 $(ms "$RB1_REP_P99")$(bad "$RB1_REP_BAD"); server $RB1_CPU % of one CPU, its threads waiting $RB1_WAIT ms a second for a CPU; PostgreSQL $RB1_PG % of one CPU$RB_RTXT" \
  "without: heartbeats p99 $(ms "$RB0_HB"), polls p99 $(ms "$RB0_POLL"), seat grids p99 $(ms "$RB0_SEATS")$(bad "$RB0_BAD"); server $RB0_CPU % of one CPU, waiting $RB0_WAIT ms a second; PostgreSQL $RB0_PG %" \
  "$(printf '%.2f' "$RB_RATIO") (heartbeats $RB_HB_RATIO, polls $RB_POLL_RATIO)" "≤ 1.5" "$(verdict ge 1.5 "$RB_RATIO")"
fi  # rbb

MEM_GIB="$(awk '/^MemTotal:/ {printf "%.0f", $2 / 1048576}' /proc/meminfo)"
CPU_MODEL="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
OS="$(. /etc/os-release 2>/dev/null && echo "$PRETTY_NAME" || uname -s)"
LOAD_END="$(cut -d' ' -f1 /proc/loadavg)"
# Every CPU list seen for a kind of process (they differ only if something moved one during the
# run).
WHERE_TEXT="Where the processes ran (CPU affinity, read from /proc during the run): the server $(where_text server); wrk, pgbench and nginx $RUN_CPUS (the run's own, which they inherit); PostgreSQL, its postmaster and every backend, $(where_text postgres); Redis $(where_text redis); the object store (s3rver and its verifying front) $(where_text s3); the paced terminal and staff clients ${FREE_CPUS:-$RUN_CPUS}."
if soakb; then
  WHERE_TEXT+=" In the soak: the server $(where_text server-soak), PostgreSQL $(where_text postgres-soak), Redis $(where_text redis-soak), the object store $(where_text s3-soak), its clients $CALLER_CPUS."
fi
CONFINED_TEXT=""
[ -z "$CPUS" ] || CONFINED_TEXT=" The run was confined to CPUs $CPUS (BENCH_CPUS) of the caller's $CALLER_CPUS."
TABLE="$(
  echo "Machine: $(nproc --all) CPUs ($CPU_MODEL), $MEM_GIB GiB memory, $OS; $(date -u '+%Y-%m-%d %H:%M UTC'); load average $LOAD_START at the start, $LOAD_END at the end (work on the machine outside the run is not confined and shares its CPUs); each measurement ${SECS} s.$CONFINED_TEXT $WHERE_TEXT"
  echo
  echo "| benchmark | figure | ceiling (same run) | ratio | target | result |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${ROWS[@]}"
)"

if seedb; then
echo "Statements of one GET /api/v1/auth/me, as the server sent them (the ceiling runs each round trip as one pgbench pipeline):"
echo "$STMTS_ME"
echo
echo "Statements of one GET /api/v1/users, as the server sent them:"
echo "$STMTS_USERS"
echo
fi
if hb; then
echo "Statements of one POST /api/v1/device/heartbeat in a running lesson, as the server sent them (the ceiling picks a terminal at random):"
echo "$STMTS_HB"
echo
fi
if examb; then
echo "Statements of one GET /api/v1/exam-tasks with $EX_TASKS tasks, as the server sent them:"
echo "$STMTS_EX"
echo
fi
if srb; then
echo "Statements of one GET /api/v1/exam-tasks/:id/score-report ($(fmt "$SR_SHEETS") sheets, $SR_PAPERS papers):"
echo "$STMTS_SR"
echo
fi
if wqb; then
echo "Statements of one GET /api/v1/exam-tasks/:id/wrong-questions over $WQ_SHEETS sheets and $WQ_PAPERS papers:"
echo "$STMTS_WQ"
echo
fi
if anb; then
cat "$WORK/analytics.out"
echo
fi
if rbb; then
echo "Terminals beside staff reports, every round (A: $RB_BIN_A${BENCH_COMPARE_BIN:+, B: $BENCH_COMPARE_BIN}; p99 without → with):"
cat "$WORK/rb-rounds.txt"
[ -z "${RB_B_TEXT:-}" ] || echo "Median round of $RB_B_TEXT"
echo
fi
if practiceb; then
echo "Statements of the question-bank block of one GET /api/v1/device/session in a lesson with classroom practice (the ceiling picks a seat at random):"
echo "$STMTS_PR"
echo
fi
if upb; then
# The pushes' parameters hold whole sessions: each line is cut at 400 characters.
clip() { python3 -c 'import sys
for l in sys.stdin.read().rstrip("\n").split("\n"): print(l if len(l) <= 400 else l[:400] + " …")'; }
echo "Statements of one POST /api/v1/sync/push of \"session.finished\" ($UP_SUBS submissions):"
clip <<<"$STMTS_UP_PUSH"
echo
echo "Statements of one POST /api/v1/sync/push of \"node.ops.summary\":"
clip <<<"$STMTS_UP_SUMMARY"
echo
echo "Statements of one GET /api/v1/upper/sessions/:id/submissions ($UP_BIG_SUBS submissions):"
clip <<<"$STMTS_UP_LIST_BIG"
echo
echo "Statements of one GET /api/v1/upper/stats/detail ($(fmt "$UP_SESSIONS") sessions):"
clip <<<"$STMTS_UP_STATS"
echo
fi
if ovb; then
echo "Statements of one GET /api/v1/local/overview ($OV_TERMINALS terminals):"
echo "$STMTS_OV"
echo
fi
meb || echo "$TABLE"

if [ "$DOCS_MODE" = 1 ]; then
  PAGE="$ROOT/docs/performance.md"
  grep -q '<!-- bench:begin -->' "$PAGE" && grep -q '<!-- bench:end -->' "$PAGE" ||
    die "docs/performance.md has no bench markers"
  printf '%s\n' "$TABLE" >"$WORK/table.md"
  awk -v table="$WORK/table.md" '
    /<!-- bench:begin -->/ { print; while ((getline l < table) > 0) print l; skip = 1; next }
    /<!-- bench:end -->/ { skip = 0 }
    !skip { print }' "$PAGE" >"$WORK/performance.new"
  cat "$WORK/performance.new" >"$PAGE"
  say "docs/performance.md table rewritten"
fi
