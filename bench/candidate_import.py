#!/usr/bin/env python3
"""The candidate CSV import of one exam task over HTTP (benchmark 13).

  candidate_import.py run --base URL --token T --rows N [--rows N ...]
      for each N: creates a draft exam task with one room group, uploads a CSV of N candidates
      (every row with its own student number, ID-card number and the group's name) to
      POST /api/v1/exam-tasks/:id/candidates/import and prints one line
      "rows=N ms=T imported=I failed=F task=ID"
  candidate_import.py count --log FILE --offset BYTES [--end BYTES] --pids 1,2,3
      prints the number of statements the backends PIDS logged (log_statement = 'all') between
      the byte offsets: simple statements, and the executions of the extended protocol
"""
import argparse
import json
import re
import sys
import time
import urllib.request


def call(base, token, method, path, body, content_type):
    req = urllib.request.Request(base + path, data=body, method=method)
    req.add_header("Authorization", "Bearer " + token)
    req.add_header("Content-Type", content_type)
    try:
        with urllib.request.urlopen(req, timeout=600) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def candidates_csv(rows, tag, stamp):
    lines = ["student_no,name,grade,class_name,group_name,seat_no,exam_subject,id_card_no,"
             "registration_no,admission_ticket_no,gender"]
    for i in range(1, rows + 1):
        # An ID-card number of 18 digits, unique to the import and the row.
        lines.append(f"{tag}{i:06d},考生{i},初二,{i % 20 + 1}班,第一考场,{i:04d},化学,"
                     f"11010{stamp:05d}{i:08d},BM{i:06d},ZK{i:06d},{'男' if i % 2 else '女'}")
    return ("\n".join(lines) + "\n").encode()


def run(a):
    for n in a.rows:
        stamp = int(time.time() * 1000) % 100000
        tag = f"B{n}T{stamp}"
        st, body = call(a.base, a.token, "POST", "/api/v1/exam-tasks",
                        json.dumps({"name": f"bench import {tag}", "subject": "chemistry"}).encode(),
                        "application/json")
        if st != 201:
            sys.exit(f"create task: {st} {body[:200]!r}")
        task = json.loads(body)["id"]
        st, body = call(a.base, a.token, "POST", f"/api/v1/exam-tasks/{task}/groups",
                        json.dumps({"name": "第一考场"}).encode(), "application/json")
        if st != 201:
            sys.exit(f"create group: {st} {body[:200]!r}")
        data = candidates_csv(n, tag, stamp)
        boundary = "benchcandidates"
        form = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; "
                f"filename=\"c.csv\"\r\nContent-Type: text/csv\r\n\r\n").encode() + data + \
            f"\r\n--{boundary}--\r\n".encode()
        t0 = time.perf_counter()
        st, body = call(a.base, a.token, "POST", f"/api/v1/exam-tasks/{task}/candidates/import",
                        form, f"multipart/form-data; boundary={boundary}")
        ms = (time.perf_counter() - t0) * 1000
        if st != 200:
            sys.exit(f"import: {st} {body[:300]!r}")
        r = json.loads(body)
        print(f"rows={n} ms={ms:.1f} imported={r['imported']} failed={r['failed']} task={task}")


LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(?:\.\d+)? \S+ \[(\d+)\] LOG:  (statement|execute [^:]*):")


def count(a):
    pids = {int(p) for p in a.pids.split(",") if p}
    with open(a.log, "rb") as f:
        f.seek(a.offset)
        text = f.read(a.end - a.offset if a.end else -1).decode("utf-8", "replace")
    n = 0
    for line in text.split("\n"):
        m = LINE.match(line)
        if m and int(m.group(1)) in pids:
            n += 1
    print(n)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("--base", required=True)
    r.add_argument("--token", required=True)
    r.add_argument("--rows", type=int, action="append", required=True)
    c = sub.add_parser("count")
    c.add_argument("--log", required=True)
    c.add_argument("--offset", type=int, default=0)
    c.add_argument("--end", type=int, default=0)
    c.add_argument("--pids", required=True)
    a = ap.parse_args()
    run(a) if a.cmd == "run" else count(a)


if __name__ == "__main__":
    main()
