#!/usr/bin/env python3
"""The analytics report of one exam task over HTTP: time and statements per request.

  python3 bench/exam_analytics.py [--sheets 1000] [--small 30] [--rounds 20]

Starts the local services (scripts/services.sh, with the ports of ORVELLA_PG_PORT, ORVELLA_REDIS_PORT
and ORVELLA_S3_PORT when set), makes its own database bench_analytics_<pid>, starts the server
(ORVELLA_SERVER_BIN, default build/orvella-server) on a free port and seeds, with SQL, an exam task
whose 4 slots hold one finished exam session each in a room of --sheets/4 seats, every terminal
handing in a sheet answered on one of 3 papers of 20 single-choice items each (tags and scoring
points on some items), with a candidate and a marked submission at every seat; beside it a task
of --small sheets over the same papers.

It prints:
  - GET /api/v1/exam-tasks/:id/analytics of the big task, --rounds requests one after another
    (after one unmeasured): fastest, median and 90th percentile in ms, and the reply's bytes;
  - the statements one request runs (PostgreSQL's statement log, the server restarted with
    log_statement = 'all'), for the big and the small task: equal counts mean no statement per
    sheet, each paper read once per build.
No figure is asserted. Everything it made (server, database, files) is removed at the end.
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sheets", type=int, default=1000)
    ap.add_argument("--small", type=int, default=30)
    ap.add_argument("--rounds", type=int, default=20)
    a = ap.parse_args()

    binary = os.environ.get("ORVELLA_SERVER_BIN", f"{ROOT}/build/orvella-server")
    if not os.access(binary, os.X_OK):
        sys.exit(f"no server binary at {binary} (bash scripts/build.sh)")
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
        path = f"/api/v1/exam-tasks/{big}/analytics"
        st, body = call(base, "GET", path, token)
        if st != 200:
            sys.exit(f"analytics: {st} {body[:300]!r}")
        report = json.loads(body)
        times = []
        for _ in range(a.rounds):
            t0 = time.perf_counter()
            st, body = call(base, "GET", path, token)
            times.append((time.perf_counter() - t0) * 1000)
            if st != 200:
                sys.exit(f"analytics: {st}")
        reply_bytes = len(body)
        server.stop()
        times.sort()
        p90 = times[min(len(times) - 1, int(len(times) * 0.9))]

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

        print(f"Statements of one GET /api/v1/exam-tasks/:id/analytics ({a.sheets} sheets):")
        print(listing)
        print(f"GET /api/v1/exam-tasks/:id/analytics, {report['examined_count']} submitted sheets "
              f"over {len(report['papers'] or [])} papers ({PAPERS} x {ITEMS} items), "
              f"{reply_bytes} bytes a reply, {a.rounds} requests one after another:")
        print(f"  fastest {times[0]:.1f} ms, median {statistics.median(times):.1f} ms, "
              f"p90 {p90:.1f} ms")
        print(f"  statements per request: {n_big} with {report['examined_count']} sheets, "
              f"{n_small} with {4 * max(1, a.small // 4)} sheets")
    finally:
        server.stop()
        psql(admin_url, f"DROP DATABASE IF EXISTS {db} WITH (FORCE)")
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
