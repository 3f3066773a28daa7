#!/usr/bin/env python3
"""Turns the statements a server request ran, as PostgreSQL logged them (log_statement = 'all'),
into a pgbench script.

  pgcapture.py --log FILE --offset BYTES --pids 1,2,3 --after MARK --before MARK \
               --script OUT.sql --vars OUT.vars

Reads the log from byte OFFSET, keeps the statements of the backends PIDS (the server's pool)
logged between the marker statements "SELECT 'MARK'" (run by psql around the request), and writes:
  OUT.sql   one pgbench command per statement, the bind parameters $n turned into variables
            :sK_n (pgbench -M prepared sends them as parameters again)
  OUT.vars  the variables' values, one "name=value" a line, for pgbench -D
It prints the statement list, each with its parameters, to stdout. With --keep REGEX only the
statements whose text matches the regular expression are kept (the part of a request that one
feature runs).
"""
import argparse
import re
import sys

# log_line_prefix '%m [%p] ' (the local stack's default): "2026-01-01 10:00:00.000 UTC [123] LOG:  ..."
LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(?:\.\d+)? \S+ \[(\d+)\] ([A-Z]+):  (.*)$")
EXECUTE = re.compile(r"^execute ([^:]+): (.*)$", re.S)
PARAM = re.compile(r"\$(\d+) = (NULL|'(?:[^']|'')*')")


def records(text):
    """(pid, level, message) of each log record; continuation lines start with a tab."""
    cur = None
    for line in text.split("\n"):
        m = LINE.match(line)
        if m:
            if cur:
                yield cur
            cur = [int(m.group(1)), m.group(2), m.group(3)]
        elif cur is not None and line.startswith("\t"):
            cur[2] += "\n" + line[1:]
    if cur:
        yield cur


def parse_params(detail):
    out = {}
    for m in PARAM.finditer(detail):
        v = m.group(2)
        out[int(m.group(1))] = None if v == "NULL" else v[1:-1].replace("''", "'")
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--offset", type=int, default=0)
    ap.add_argument("--pids", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--before", required=True)
    ap.add_argument("--script", required=True)
    ap.add_argument("--vars", required=True)
    ap.add_argument("--keep", default="")
    a = ap.parse_args()

    pids = {int(p) for p in a.pids.split(",") if p}
    with open(a.log, "rb") as f:
        f.seek(a.offset)
        text = f.read().decode("utf-8", "replace")

    inside = False
    stmts = []  # [sql, {n: value}]
    for pid, level, msg in records(text):
        if level == "LOG" and msg.startswith("statement: SELECT '"):
            mark = msg[len("statement: SELECT '"):].rstrip("';")
            if mark == a.after:
                inside = True
            elif mark == a.before:
                break
            continue
        if not inside or pid not in pids:
            continue
        if level == "LOG" and msg.startswith("statement: "):
            stmts.append([msg[len("statement: "):], {}])
        elif level == "LOG" and EXECUTE.match(msg):
            stmts.append([EXECUTE.match(msg).group(2), {}])
        elif level == "DETAIL" and msg.startswith("parameters: ") and stmts:
            stmts[-1][1] = parse_params(msg)
    else:
        if not inside:
            sys.exit(f"pgcapture: marker {a.after} not found in the log")
    if a.keep:
        stmts = [st for st in stmts if re.search(a.keep, st[0])]
    if not stmts:
        sys.exit("pgcapture: no statement of the server between the markers")

    script, variables = [], []
    for k, (sql, params) in enumerate(stmts, 1):
        for n, v in params.items():
            if v is None:
                sys.exit("pgcapture: NULL parameter values are not supported")
            if v != "":
                variables.append(f"s{k}_{n}={v}")

        # pgbench -D takes no empty value: an empty text goes into the statement as a literal.
        def param(m):
            n = int(m.group(1))
            return "''" if params.get(n) == "" else f":s{k}_{n}"

        body = re.sub(r"\$(\d+)", param, sql.strip().rstrip(";"))
        script.append(body + ";")
        shown = " ".join(sql.split())
        args = ", ".join(f"${n}={params[n]!r}" for n in sorted(params))
        print(f"  {k}. {shown}" + (f"   [{args}]" if args else ""))
    with open(a.script, "w") as f:
        f.write("\n".join(script) + "\n")
    with open(a.vars, "w") as f:
        f.write("".join(v + "\n" for v in variables))


if __name__ == "__main__":
    main()
