#!/usr/bin/env python3
"""Statements of the oversight workflows per request, by the size of a school's records.

  python3 bench/gov_statements.py [--small 20] [--large 2000] [--publications 1000]

Starts the local services (scripts/services.sh, with the ports of ORVELLA_PG_PORT,
ORVELLA_REDIS_PORT and ORVELLA_S3_PORT when set), makes two databases of its own, starts an
upper node and a school node (ORVELLA_SERVER_BIN, default build/orvella-server) on free ports and
registers the school with the upper node through the sync settings API. It seeds, with SQL,
--small stock items, reservations holding them and reports on the school, and later as many more
as make --large; and --publications published catalogue items on the upper node.

It prints, from PostgreSQL's statement log (log_statement = 'all' on the school's database):
  - the statements of GET /api/v1/gov/dashboard and of POST /api/v1/gov/summary/push (whose
    summary the upper node receives) with --small and with --large records: equal counts mean
    no statement per record;
  - the statements of POST /api/v1/gov/publications/pull of --publications items on the school,
    and their number per item (at most two: the upsert, and the first adoption of a catalogue
    item).
No figure is asserted. Everything it made (servers, databases, files) is removed at the end.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

from exam_analytics import Server, call, free_port, pg_log, psql, say, services_env, statements

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "Bench-Pass-2024"
JOIN = "bench-gov-join"


def config(mode, port, db_url, env, work, name):
    path = os.path.join(work, f"{name}.yaml")
    with open(path, "w") as f:
        f.write(f"""mode: {mode}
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
  jwt_secret: "bench-{name}-secret-not-for-production"
""")
    return path


def seed_users(db_url, extra=""):
    """An administrator and an oversight teacher (the teacher role holds the gov codes)."""
    psql(db_url, f"""
CREATE EXTENSION IF NOT EXISTS pgcrypto;
INSERT INTO system_config (key, value) VALUES ('setup_completed', 'true')
  ON CONFLICT (key) DO UPDATE SET value = 'true';
INSERT INTO users (username, password_hash, display_name, role) VALUES
  ('bench_gov_admin', crypt('{PASSWORD}', gen_salt('bf', 6)), 'Bench Gov', 'admin'),
  ('bench_gov_teacher', crypt('{PASSWORD}', gen_salt('bf', 6)), 'Bench Gov', 'teacher');
DROP EXTENSION pgcrypto;
{extra}""")


def login(base, user):
    st, body = call(base, "POST", "/api/v1/auth/login", None,
                    {"username": user, "password": PASSWORD})
    if st != 200:
        sys.exit(f"login {user}: {st} {body[:200]!r}")
    return json.loads(body)["token"]


def school_rows(n, start):
    """Stock items start+1..start+n, each held by a reservation of its own and reported on."""
    return f"""
WITH s AS (INSERT INTO gov_stock_items (name, kind, quantity, alert_below, hazmat_json)
           SELECT format('物资%s', i), CASE WHEN i % 3 = 0 THEN 'hazmat' ELSE 'equipment' END,
                  i % 7, i % 5, json_build_object('max_hold', i % 4)
           FROM generate_series({start + 1}, {start + n}) i RETURNING id),
     r AS (INSERT INTO gov_reservations (title, lab_name, start_at, end_at, status)
           SELECT format('预约%s', s.id), '化学室', now() + interval '1 day',
                  now() + interval '1 day 1 hour', 'pending' FROM s RETURNING id, title),
     h AS (INSERT INTO gov_reservation_holds (reservation_id, item_id, quantity)
           SELECT r.id, substr(r.title, 3)::bigint, 1 FROM r RETURNING reservation_id)
INSERT INTO gov_reports (reservation_id, title, status)
  SELECT reservation_id, '报告', 'submitted' FROM h;
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--small", type=int, default=20)
    ap.add_argument("--large", type=int, default=2000)
    ap.add_argument("--publications", type=int, default=1000)
    a = ap.parse_args()

    binary = os.environ.get("ORVELLA_SERVER_BIN", f"{ROOT}/build/orvella-server")
    if not os.access(binary, os.X_OK):
        sys.exit(f"no server binary at {binary} (bash scripts/build.sh)")
    env = services_env()
    admin_url = env["ORVELLA_TEST_PG_URL"]
    m = re.match(r"^postgres(?:ql)?://([^@/]+)@([^:/]+):(\d+)/", admin_url)
    dbs = {k: f"bench_gov_{k}_{os.getpid()}" for k in ("school", "upper")}
    urls = {k: f"postgresql://{m.group(1)}@{m.group(2)}:{m.group(3)}/{v}?sslmode=disable"
            for k, v in dbs.items()}
    work = tempfile.mkdtemp(prefix="orvella-bench-gov.")
    ports = {k: free_port() for k in dbs}
    bases = {k: f"http://127.0.0.1:{p}" for k, p in ports.items()}
    servers = {k: Server(binary, config("upper" if k == "upper" else "school", ports[k], urls[k],
                                        env, work, k), os.path.join(work, f"{k}.log"))
               for k in dbs}
    for db in dbs.values():
        psql(admin_url, f"CREATE DATABASE {db}")
    try:
        for k in ("upper", "school"):
            servers[k].start(bases[k])  # migrates its database
        seed_users(urls["upper"], f"""
INSERT INTO system_config (key, value) VALUES ('sync_join_code', '{JOIN}')
  ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value;
INSERT INTO gov_publications (kind, title, subject, times_required, required, origin_code,
                              origin_id, status)
  SELECT 'catalog', format('实验%s', i), '化学', 1 + i % 3, i % 2 = 0, 'UPPER-BENCH', i, 'published'
  FROM generate_series(1, {a.publications}) i;""")
        seed_users(urls["school"], school_rows(a.small, 0))
        for k in ("upper", "school"):
            servers[k].stop()  # the setup flag is read at start
            servers[k].start(bases[k])
        admin = login(bases["school"], "bench_gov_admin")
        for method, path, body in (
                ("PUT", "/api/v1/sync/config",
                 {"enabled": True, "upper_url": bases["upper"], "join_code": JOIN}),
                ("POST", "/api/v1/sync/register-to-upper", {})):
            st, out = call(bases["school"], method, path, admin, body)
            if st != 200:
                sys.exit(f"{path}: {st} {out[:300]!r}")

        log = pg_log(admin_url)
        school = urls["school"]
        servers["school"].stop()
        psql(admin_url, f"ALTER DATABASE {dbs['school']} SET log_statement = 'all'")
        servers["school"].start(bases["school"])
        token = login(bases["school"], "bench_gov_teacher")
        offset = os.path.getsize(log)
        marks = iter(range(1000))

        def measured(method, path):
            call(bases["school"], method, path, token, {} if method == "POST" else None)
            before = f"orvella-bench-gov-{next(marks)}"
            psql(school, f"SELECT '{before}'")
            st, body = call(bases["school"], method, path, token,
                            {} if method == "POST" else None)
            after = f"orvella-bench-gov-{next(marks)}"
            psql(school, f"SELECT '{after}'")
            if st != 200:
                sys.exit(f"{method} {path}: {st} {body[:300]!r}")
            return before, after

        rows = {}
        for size in (a.small, a.large):
            if size != a.small:
                psql(school, school_rows(size - a.small, a.small))
            rows[size] = [measured("GET", "/api/v1/gov/dashboard"),
                          measured("POST", "/api/v1/gov/summary/push")]
        # The pull is measured once: its first run stores the items.
        before = f"orvella-bench-gov-{next(marks)}"
        psql(school, f"SELECT '{before}'")
        st, body = call(bases["school"], "POST", "/api/v1/gov/publications/pull", token, {})
        after = f"orvella-bench-gov-{next(marks)}"
        psql(school, f"SELECT '{after}'")
        if st != 200:
            sys.exit(f"pull: {st} {body[:300]!r}")
        pulled = json.loads(body)["count"]
        pids = psql(school, "SELECT string_agg(pid::text, ',') FROM pg_stat_activity"
                            " WHERE datname = current_database() AND pid <> pg_backend_pid()")
        servers["school"].stop()
        psql(admin_url, f"ALTER DATABASE {dbs['school']} RESET log_statement")

        for i, name in enumerate(("GET /api/v1/gov/dashboard", "POST /api/v1/gov/summary/push")):
            counts = []
            for size in (a.small, a.large):
                n, listing = statements(log, offset, pids, *rows[size][i], work)
                counts.append(n)
                if size == a.large:
                    print(f"Statements of one {name} ({size} stock items, reservations, reports):")
                    print(listing)
            print(f"{name}: {counts[0]} statements with {a.small} records, {counts[1]} with "
                  f"{a.large}")
        n_pull, _ = statements(log, offset, pids, before, after, work)
        print(f"POST /api/v1/gov/publications/pull of {pulled} publications: {n_pull} statements, "
              f"{n_pull / max(pulled, 1):.3f} per item")
    finally:
        for s in servers.values():
            s.stop()
        for db in dbs.values():
            psql(admin_url, f"DROP DATABASE IF EXISTS {db} WITH (FORCE)")
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
