#!/usr/bin/env python3
"""The reports exam staff wait on, over one exam task of many sheets: the analytics report, the
score report and the wrong-question report, each beside the work it stands on.

  python3 bench/exam_analytics.py [--sheets 1000] [--small 30] [--rounds 30] [--concurrent 8]

Starts the local services (scripts/services.sh, with the ports of ORVELLA_PG_PORT, ORVELLA_REDIS_PORT
and ORVELLA_S3_PORT when set; give it ports and ORVELLA_STATE_DIR of its own so it never touches a
running stack), makes its own database bench_analytics_<pid>, starts the server (ORVELLA_SERVER_BIN,
default build/orvella-server) on a free port and seeds, with SQL, an exam task whose 4 slots hold
one finished exam session each in a room of --sheets/4 seats, every terminal handing in a sheet
answered on one of 3 papers of 20 single-choice items each (tags and scoring points on some items),
with a candidate and a marked submission at every seat; beside it a task of --small sheets over
the same papers. Run it under taskset to confine it (the services it starts, the server and this
client all inherit the CPUs).

It prints:
  - the ceiling: the same sheets' rows, read from the database into a file, parsed and marked
    once with a count per question and per option chosen (build/exam_marking_bench, or
    ORVELLA_MARKING_BENCH_BIN): CPU time of one pass;
  - GET /api/v1/exam-tasks/:id/analytics, /score-report and /wrong-questions of the big task,
    --rounds requests each one after another (after two unmeasured): fastest, median and 90th
    percentile in ms, the server's CPU per request (all its threads, from /proc) and its ratio to
    the ceiling (target: at most 10);
  - --concurrent staff opening the analytics at once, five views each (after one uncounted view
    each, all together): p50 and p99;
  - the same sheets' stored answers parsed and walked by each parser exam_marking_bench compares
    (ParseWith/: nlohmann, simdjson, RapidJSON when its headers are installed), nothing marked;
  - the statements one analytics request runs (PostgreSQL's statement log, the server restarted
    with log_statement = 'all'), for the big and the small task: equal counts mean no statement
    per sheet, each paper read once per build.
With --json FILE the figures also go to FILE (bench/run.sh --only analytics makes its rows of
them). No figure is asserted. Everything it made (server, database, files) is removed at the end.
bench/run.sh --only reportsbeside seeds its own database's task with paper_sql and task_sql.
"""
import argparse
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "Bench-Pass-2024"
PAPERS = 3
ITEMS = 20
HOME_SCHOOLS = ["一中", "二中", "三中", "实验中学", ""]


def say(msg):
    print(f"[bench] {msg}", file=sys.stderr, flush=True)


def services_env():
    subprocess.run(["bash", f"{ROOT}/scripts/services.sh", "start"], check=True,
                   stdout=sys.stderr)
    out = subprocess.run(["bash", f"{ROOT}/scripts/services.sh", "env"], check=True,
                         capture_output=True, text=True).stdout
    env = {}
    for line in out.splitlines():
        m = re.match(r'^export (\w+)="(.*)"$', line)
        if m:
            env[m.group(1)] = m.group(2)
    return env


def psql(url, sql, *extra):
    r = subprocess.run(["psql", url, "-qX", "-v", "ON_ERROR_STOP=1", "-At", *extra],
                       input=sql, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"psql failed: {r.stderr.strip()}")
    return r.stdout.strip()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(base, method, path, token=None, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(base + path, data=data, method=method)
    if token:
        req.add_header("Authorization", "Bearer " + token)
    if data is not None:
        req.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(req, timeout=120) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


class Server:
    def __init__(self, binary, config, log):
        self.binary, self.config, self.log = binary, config, log
        self.proc = None

    def start(self, base):
        self.proc = subprocess.Popen([self.binary, "-config", self.config],
                                     stdout=open(self.log, "ab"), stderr=subprocess.STDOUT)
        for _ in range(3000):
            try:
                if call(base, "GET", "/api/v1/info")[0] == 200:
                    return
            except OSError:
                pass
            if self.proc.poll() is not None:
                raise RuntimeError("server exited during start-up; see " + self.log)
            time.sleep(0.01)
        raise RuntimeError("server did not answer /api/v1/info")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None


def paper_sql():
    """Three papers of ITEMS single-choice items; tags on every third item, five scoring points."""
    return f"""
INSERT INTO question_banks (name, paper_no, subject)
  SELECT format('基准卷%s', p), format('P-%s', p), '物理' FROM generate_series(1, {PAPERS}) p;
INSERT INTO question_bank_items (bank_id, question_type, title, body_json, sort_order)
  SELECT b.id, 'objective', format('第%s题', i),
         jsonb_build_object('card_questions', jsonb_build_array(jsonb_build_object(
           'id', 'q1', 'type', 'single_choice', 'title', format('第%s题', i),
           'options', jsonb_build_array(
             jsonb_build_object('id', 'A', 'text', '甲'), jsonb_build_object('id', 'B', 'text', '乙'),
             jsonb_build_object('id', 'C', 'text', '丙'), jsonb_build_object('id', 'D', 'text', '丁')),
           'standard_answer', 'A', 'scoring_point_id', format('sp%s', i % 5)))),
         i
  FROM question_banks b, generate_series(1, {ITEMS}) i;
INSERT INTO question_tags (name) VALUES ('电学'), ('力学');
INSERT INTO question_tag_links (tag_id, bank_id, card_question_id)
  SELECT t.id, b.id, 'q1' FROM question_tags t, question_banks b;
"""


def task_sql(name, sheets, tag):
    """An exam task of 4 slots in one room of sheets/4 seats (at least 1 a slot), each slot's
    session with a terminal, a candidate, a handed-in sheet and a marked submission at every seat."""
    per = max(1, sheets // 4)
    return f"""
WITH t AS (INSERT INTO exam_tasks (name, status, subject) VALUES ('{name}', 'finished', '物理')
           RETURNING id),
     l AS (INSERT INTO labs (name) VALUES ('{name}室') RETURNING id),
     g AS (INSERT INTO exam_groups (exam_task_id, name, lab_id)
           SELECT t.id, '一组', l.id FROM t, l RETURNING id, exam_task_id, lab_id)
INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title)
  SELECT g.exam_task_id, g.id, s, format('第%s场', s) FROM g, generate_series(1, 4) s;
INSERT INTO seats (lab_id, seat_no)
  SELECT l.id, lpad(n::text, 3, '0') FROM labs l, generate_series(1, {per}) n
  WHERE l.name = '{name}室';
CREATE TEMP TABLE bench_slots AS
  SELECT es.id AS slot_id, es.slot_no, es.exam_task_id, es.exam_group_id, g.lab_id
  FROM exam_slots es JOIN exam_groups g ON g.id = es.exam_group_id
  JOIN exam_tasks t ON t.id = es.exam_task_id WHERE t.name = '{name}';
WITH s AS (
  INSERT INTO sessions (session_type, status, title, lab_id)
  SELECT 'exam', 'finished', format('{name}%s', b.slot_no), b.lab_id FROM bench_slots b
  RETURNING id, title)
UPDATE exam_slots es SET session_id = s.id FROM s, bench_slots b
  WHERE es.id = b.slot_id AND s.title = format('{name}%s', b.slot_no);
CREATE TEMP TABLE bench_seats AS
  SELECT es.session_id, es.id AS slot_id, es.exam_task_id, es.exam_group_id, st.id AS seat_id,
         st.seat_no, (es.slot_no - 1) * {per} + st.seat_no::int AS n
  FROM exam_slots es JOIN bench_slots b ON b.slot_id = es.id
  JOIN seats st ON st.lab_id = b.lab_id;
INSERT INTO session_devices (session_id, device_id, seat_id, seat_no)
  SELECT session_id, format('{tag}-%s', n), seat_id, seat_no FROM bench_seats;
INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, student_no, name, seat_no,
                             class_name, home_school_name)
  SELECT exam_task_id, exam_group_id, slot_id, format('{tag}%s', n), format('考生%s', n), seat_no,
         format('%s班', n % 8 + 1),
         (ARRAY{json.dumps(HOME_SCHOOLS, ensure_ascii=False).replace('"', "'")})[n % 5 + 1]
  FROM bench_seats;
INSERT INTO session_exam_answers (session_id, seat_id, device_id, question_bank_id, answers_json,
                                  status, submitted_at)
  SELECT s.session_id, s.seat_id, format('{tag}-%s', s.n), b.id,
         jsonb_build_object('version', 1, 'answers',
           (SELECT jsonb_object_agg(it.id || ':q1', chr(65 + ((s.n + it.sort_order) % 4)))
            FROM question_bank_items it WHERE it.bank_id = b.id)),
         'submitted', now()
  FROM bench_seats s
  JOIN (SELECT id, row_number() OVER (ORDER BY id) - 1 AS k FROM question_banks) b
    ON b.k = s.n % {PAPERS};
INSERT INTO submissions (session_id, device_id, seat_no, status, score)
  SELECT session_id, format('{tag}-%s', n), seat_no, 'reviewed', (n * 37) % 101 FROM bench_seats;
SELECT exam_task_id FROM bench_slots LIMIT 1;
"""


def pg_log(admin_url):
    logfile = psql(admin_url, "SELECT pg_current_logfile()")
    data = psql(admin_url, "SHOW data_directory")
    if logfile:
        return os.path.join(data, logfile)
    with open(os.path.join(data, "postmaster.pid")) as f:
        pid = f.readline().strip()
    return os.readlink(f"/proc/{pid}/fd/2")


def statements(log, offset, pids, after, before, work):
    out = subprocess.run(
        [sys.executable, f"{ROOT}/bench/pgcapture.py", "--log", log, "--offset", str(offset),
         "--pids", pids, "--after", after, "--before", before,
         "--script", os.path.join(work, "s.sql"), "--vars", os.path.join(work, "s.vars")],
        check=True, capture_output=True, text=True).stdout
    listed = [line for line in out.splitlines() if re.match(r"^\s+\d+\. ", line)]
    return len(listed), out


def affinity(pid):
    """The CPUs a process may run on, as /proc writes the list."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Cpus_allowed_list:"):
                return line.split(":", 1)[1].strip()
    return ""


def server_cpu_ns(pid):
    """CPU time of every thread of the process so far, in ns (the scheduler's own account)."""
    total = 0
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def dump_rows(db_url, task, path):
    """The rows the reports of the task read, as exam_marking_bench takes them: each paper of its
    sheets with its items (as the server reads a paper), then each submitted sheet."""
    sessions = f"""(SELECT s.session_id FROM exam_slots s WHERE s.exam_task_id = {task}
                     AND s.session_id IS NOT NULL)"""
    papers = psql(db_url, f"""
SELECT json_build_object('paper', i.bank_id, 'items', json_agg(json_build_object(
         'id', i.id, 'title', i.title, 'body_json', i.body_json::text,
         'scoring_points', i.scoring_points::text) ORDER BY i.sort_order, i.id))
FROM question_bank_items i
WHERE i.bank_id IN (SELECT question_bank_id FROM session_exam_answers
                    WHERE session_id IN {sessions} AND status = 'submitted')
GROUP BY i.bank_id ORDER BY i.bank_id""")
    sheets = psql(db_url, f"""
SELECT json_build_object('paper', a.question_bank_id, 'answers', a.answers_json::text,
         'delivered', COALESCE(a.delivered_items_json::text, 'null'))
FROM session_exam_answers a
WHERE a.session_id IN {sessions} AND a.status = 'submitted' AND a.question_bank_id IS NOT NULL
ORDER BY a.session_id, a.id""")
    with open(path, "w") as f:
        f.write(papers + "\n" + sheets + "\n")
    return len(sheets.splitlines())


def marking_bench_ms(binary, rows, only):
    """CPU time of one pass of each exam_marking_bench benchmark matching `only` over the rows,
    in ms, by name."""
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=2",
                          f"--benchmark_filter={only}"],
                         env=dict(os.environ, BENCH_MARKING_ROWS=rows), check=True,
                         capture_output=True, text=True).stdout
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    return {b["name"]: b["cpu_time"] * scale[b["time_unit"]]
            for b in json.loads(out)["benchmarks"]}


def ceiling_ms(binary, rows):
    """CPU time of one pass of exam_marking_bench's marking over the rows, in ms."""
    return marking_bench_ms(binary, rows, "^MarkOnce$")["MarkOnce"]


def timed(base, path, token, rounds, pid):
    """Requests one after another: times in ms (sorted), server CPU ms per request, reply bytes."""
    for _ in range(2):
        st, body = call(base, "GET", path, token)
        if st != 200:
            sys.exit(f"GET {path}: {st} {body[:300]!r}")
    times = []
    c0 = server_cpu_ns(pid)
    for _ in range(rounds):
        t0 = time.perf_counter()
        st, body = call(base, "GET", path, token)
        times.append((time.perf_counter() - t0) * 1000)
        if st != 200:
            sys.exit(f"GET {path}: {st}")
    cpu = (server_cpu_ns(pid) - c0) / 1e6 / rounds
    return sorted(times), cpu, body


def concurrent(base, path, token, clients, each):
    """`clients` callers at once, each `each` requests one after another: times in ms, sorted.
    Each caller first makes one request that is not counted, all together, so that the server's
    database connections for that many callers are open (as the one-after-another timings warm
    theirs); then they start their counted requests at once."""
    times, lock, failed = [], threading.Lock(), []
    ready = threading.Barrier(clients)

    def run():
        st, _ = call(base, "GET", path, token)
        if st != 200:
            with lock:
                failed.append(st)
        ready.wait()
        for _ in range(each):
            t0 = time.perf_counter()
            st, _ = call(base, "GET", path, token)
            with lock:
                times.append((time.perf_counter() - t0) * 1000)
                if st != 200:
                    failed.append(st)

    threads = [threading.Thread(target=run) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failed:
        sys.exit(f"GET {path}: {failed[0]}")
    return sorted(times)


def pct(sorted_times, q):
    return sorted_times[min(len(sorted_times) - 1, int(len(sorted_times) * q))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sheets", type=int, default=1000)
    ap.add_argument("--small", type=int, default=30)
    ap.add_argument("--rounds", type=int, default=30)
    ap.add_argument("--concurrent", type=int, default=8)
    ap.add_argument("--json", help="also write the figures to this file (bench/run.sh reads it)")
    a = ap.parse_args()

    binary = os.environ.get("ORVELLA_SERVER_BIN", f"{ROOT}/build/orvella-server")
    if not os.access(binary, os.X_OK):
        sys.exit(f"no server binary at {binary} (bash scripts/build.sh)")
    marking_bin = os.environ.get("ORVELLA_MARKING_BENCH_BIN", f"{ROOT}/build/exam_marking_bench")
    if not os.access(marking_bin, os.X_OK):
        sys.exit(f"no marking benchmark at {marking_bin} (bash scripts/build.sh)")
    env = services_env()
    admin_url = env["ORVELLA_TEST_PG_URL"]
    m = re.match(r"^postgres(?:ql)?://([^@/]+)@([^:/]+):(\d+)/", admin_url)
    db = f"bench_analytics_{os.getpid()}"
    db_url = f"postgresql://{m.group(1)}@{m.group(2)}:{m.group(3)}/{db}?sslmode=disable"
    work = tempfile.mkdtemp(prefix="orvella-bench-analytics.")
    port = free_port()
    base = f"http://127.0.0.1:{port}"
    config = os.path.join(work, "config.yaml")
    with open(config, "w") as f:
        f.write(f"""mode: school
server:
  addr: "127.0.0.1:{port}"
postgres:
  url: "{db_url}"
redis:
  addr: "{env['ORVELLA_TEST_REDIS_ADDR']}"
minio:
  endpoint: "{env['ORVELLA_TEST_S3_ENDPOINT']}"
  access_key: "{env['ORVELLA_TEST_S3_ACCESS_KEY']}"
  secret_key: "{env['ORVELLA_TEST_S3_SECRET_KEY']}"
  buckets: ["bench-videos"]
migrations:
  dir: "{ROOT}/deploy/migrations"
auth:
  jwt_secret: "bench-secret-not-for-production"
""")
    server = Server(binary, config, os.path.join(work, "server.log"))
    psql(admin_url, f"CREATE DATABASE {db}")
    try:
        server.start(base)  # migrates the database
        say(f"seeding a task of {a.sheets} sheets and one of {a.small}")
        psql(db_url, f"""
CREATE EXTENSION IF NOT EXISTS pgcrypto;
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
INSERT INTO users (username, password_hash, display_name, role)
  VALUES ('bench_an_admin', crypt('{PASSWORD}', gen_salt('bf', 10)), 'Bench Analytics', 'admin');
DROP EXTENSION pgcrypto;
""" + paper_sql())
        big = int(psql(db_url, task_sql("基准考试", a.sheets, "B")).splitlines()[-1])
        small = int(psql(db_url, task_sql("小考试", a.small, "S")).splitlines()[-1])
        psql(db_url, "VACUUM ANALYZE")
        server.stop()  # the setup flag is read at start

        server.start(base)
        st, body = call(base, "POST", "/api/v1/auth/login", None,
                        {"username": "bench_an_admin", "password": PASSWORD})
        if st != 200:
            sys.exit(f"login: {st} {body[:200]!r}")
        token = json.loads(body)["token"]
        rows = os.path.join(work, "rows.jsonl")
        n_rows = dump_rows(db_url, big, rows)
        ceiling = ceiling_ms(marking_bin, rows)
        parsers = {k.split("/", 1)[1]: v for k, v in
                   marking_bench_ms(marking_bin, rows, "^ParseWith/").items()}
        results = {}
        for name in ["analytics", "score-report", "wrong-questions"]:
            path = f"/api/v1/exam-tasks/{big}/{name}"
            times, cpu, body = timed(base, path, token, a.rounds, server.proc.pid)
            results[name] = (times, cpu, len(body), json.loads(body))
        path = f"/api/v1/exam-tasks/{big}/analytics"
        together = concurrent(base, path, token, a.concurrent, 5)
        server_pid = server.proc.pid
        server_cpus = affinity(server_pid)
        server.stop()

        log = pg_log(admin_url)
        psql(admin_url, f"ALTER DATABASE {db} SET log_statement = 'all'")
        server.start(base)
        st, body = call(base, "POST", "/api/v1/auth/login", None,
                        {"username": "bench_an_admin", "password": PASSWORD})
        token = json.loads(body)["token"]
        offset = os.path.getsize(log)
        mark = lambda n: psql(db_url, f"SELECT 'orvella-bench-an-{n}'")  # noqa: E731
        for i, task in enumerate([big, small]):
            call(base, "GET", f"/api/v1/exam-tasks/{task}/analytics", token)  # unmeasured
            mark(2 * i)
            call(base, "GET", f"/api/v1/exam-tasks/{task}/analytics", token)
            mark(2 * i + 1)
        pids = psql(db_url, "SELECT string_agg(pid::text, ',') FROM pg_stat_activity"
                            " WHERE datname = current_database() AND pid <> pg_backend_pid()")
        server.stop()
        psql(admin_url, f"ALTER DATABASE {db} RESET log_statement")
        n_big, listing = statements(log, offset, pids, "orvella-bench-an-0", "orvella-bench-an-1",
                                    work)
        n_small, _ = statements(log, offset, pids, "orvella-bench-an-2", "orvella-bench-an-3", work)

        report = results["analytics"][3]
        print(f"Statements of one GET /api/v1/exam-tasks/:id/analytics ({a.sheets} sheets):")
        print(listing)
        print(f"Ceiling: {n_rows} sheets parsed and marked once, with a count per question and "
              f"per option chosen (exam_marking_bench): {ceiling:.2f} ms CPU")
        for name, (times, cpu, size, _) in results.items():
            print(f"GET /api/v1/exam-tasks/:id/{name}, {report['examined_count']} submitted sheets "
                  f"over {len(report['papers'] or [])} papers ({PAPERS} x {ITEMS} items), "
                  f"{size} bytes a reply, {a.rounds} requests one after another:")
            print(f"  fastest {times[0]:.1f} ms, median {statistics.median(times):.1f} ms, "
                  f"p90 {pct(times, 0.9):.1f} ms; server CPU {cpu:.1f} ms a request, "
                  f"{cpu / ceiling:.1f} x the ceiling (target <= 10)")
        print(f"GET /api/v1/exam-tasks/:id/analytics, {a.concurrent} callers at once, 5 views "
              f"each: p50 {pct(together, 0.5):.1f} ms, p99 {pct(together, 0.99):.1f} ms "
              f"(target p99 <= 200 ms on two CPUs)")
        print(f"  statements per request: {n_big} with {report['examined_count']} sheets, "
              f"{n_small} with {4 * max(1, a.small // 4)} sheets")
        print("The same sheets' answers parsed and walked, nothing marked (exam_marking_bench "
              "ParseWith/): " + ", ".join(f"{k} {v:.2f} ms" for k, v in parsers.items()))
        if a.json:
            with open(a.json, "w") as f:
                json.dump({
                    "sheets": report["examined_count"], "rows": n_rows,
                    "papers": len(report["papers"] or []), "items": ITEMS,
                    "small_sheets": 4 * max(1, a.small // 4), "rounds": a.rounds,
                    "ceiling_ms": ceiling, "parsers_ms": parsers,
                    "reports": {name: {"fastest_ms": times[0],
                                       "median_ms": statistics.median(times),
                                       "p90_ms": pct(times, 0.9), "cpu_ms": cpu, "bytes": size}
                                for name, (times, cpu, size, _) in results.items()},
                    "concurrent": {"callers": a.concurrent, "each": 5,
                                   "p50_ms": pct(together, 0.5), "p99_ms": pct(together, 0.99)},
                    "statements": n_big, "statements_small": n_small,
                    "server_cpus": server_cpus,
                }, f)
    finally:
        server.stop()
        psql(admin_url, f"DROP DATABASE IF EXISTS {db} WITH (FORCE)")
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
