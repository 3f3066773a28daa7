#!/usr/bin/env python3
"""Turns the statements a server request ran into a pgbench script, from PostgreSQL's statement
log (log_statement = 'all') or from what pgwire.py recorded between the server and PostgreSQL.

  pgcapture.py --log FILE --offset BYTES --pids 1,2,3 --after MARK --before MARK \
               --script OUT.sql --vars OUT.vars
  pgcapture.py --wire FILE --from LINE --to LINE --script OUT.sql --vars OUT.vars \
               [--each EACH.sql]

--log reads the log from byte OFFSET and keeps the statements of the backends PIDS (the server's
pool) logged between the marker statements "SELECT 'MARK'" (run by psql around the request).
--wire reads the lines LINE (counted from 0) up to, not including, the second LINE of the
record: every statement the server sent while they were written, with the round trips and sync
points it sent them in.

Writes:
  OUT.sql   one pgbench command per statement, the bind parameters $n turned into variables
            :sK_n (pgbench -M prepared sends them as parameters again). From a wire record the
            statements the server sent in one round trip stand between \startpipeline and
            \endpipeline: pgbench sends them in one write and reads their results after, as the
            server does. (pgbench 15 ends a pipeline with its one sync point; where the server
            puts several in one round trip, the script has one, a little less work for
            PostgreSQL than the server gives it.)
  EACH.sql  the same statements each on its own: a round trip and a sync point each
  OUT.vars  the variables' values, one "name=value" a line, for pgbench -D
It prints the statement list, each with its parameters, to stdout (from a wire record under a
line per round trip). With --keep REGEX only the statements whose text matches the regular
expression are kept (the part of a request that one feature runs).
"""
import argparse
import json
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


def from_log(a):
    """The statements between the markers, each as if in a round trip of its own."""
    pids = {int(p) for p in a.pids.split(",") if p}
    with open(a.log, "rb") as f:
        f.seek(a.offset)
        text = f.read().decode("utf-8", "replace")

    inside = False
    stmts = []  # [sql, {n: value}, round trip, sync point]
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
            stmts.append([msg[len("statement: "):], {}, len(stmts), 0])
        elif level == "LOG" and EXECUTE.match(msg):
            stmts.append([EXECUTE.match(msg).group(2), {}, len(stmts), 0])
        elif level == "DETAIL" and msg.startswith("parameters: ") and stmts:
            stmts[-1][1] = parse_params(msg)
    else:
        if not inside:
            sys.exit(f"pgcapture: marker {a.after} not found in the log")
    return stmts


def from_wire(a):
    """The statements of the record's lines [from, to), with their round trips and sync points."""
    names = {}  # (pid, statement name) -> SQL, from every Parse, also the ones before the lines
    syncs = {}  # pid -> sync points sent so far
    bound = {}  # pid -> the statement bound, until its Execute
    stmts = []
    with open(a.wire, encoding="utf-8") as f:
        for n, line in enumerate(f):
            if n >= a.to:
                break
            rec = json.loads(line)
            pid, inside = rec["pid"], n >= a.from_
            trip = (pid, rec["trip"])
            for m in rec["msgs"]:
                if m[0] == "P":
                    names[(pid, m[1])] = m[2]
                elif m[0] == "S":
                    syncs[pid] = syncs.get(pid, 0) + 1
                elif not inside:
                    continue
                elif m[0] == "B":
                    if (pid, m[1]) not in names:
                        sys.exit(f"pgcapture: statement {m[1]!r} of backend {pid} bound before it was parsed")
                    if any(isinstance(v, dict) for v in m[2]):
                        sys.exit("pgcapture: binary parameter values are not supported")
                    bound[pid] = [names[(pid, m[1])], {k: v for k, v in enumerate(m[2], 1)}]
                elif m[0] == "E" and pid in bound:
                    sql, params = bound.pop(pid)
                    stmts.append([sql, params, trip, syncs.get(pid, 0)])
                elif m[0] == "Q":
                    stmts.append([m[1], {}, trip, syncs.get(pid, 0)])
    # An old prepared statement dropped to make room is the connection's own business.
    return [st for st in stmts if not re.match(r"\s*DEALLOCATE\b", st[0], re.I)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log")
    ap.add_argument("--offset", type=int, default=0)
    ap.add_argument("--pids", default="")
    ap.add_argument("--after")
    ap.add_argument("--before")
    ap.add_argument("--wire")
    ap.add_argument("--from", dest="from_", type=int, default=0)
    ap.add_argument("--to", type=int)
    ap.add_argument("--script", required=True)
    ap.add_argument("--each")
    ap.add_argument("--vars", required=True)
    ap.add_argument("--keep", default="")
    a = ap.parse_args()
    if a.wire:
        if a.to is None:
            ap.error("--wire needs --from and --to")
        stmts = from_wire(a)
    elif a.log and a.after and a.before:
        stmts = from_log(a)
    else:
        ap.error("either --log with --after and --before, or --wire with --from and --to")
    if a.keep:
        stmts = [st for st in stmts if re.search(a.keep, st[0])]
    if not stmts:
        sys.exit("pgcapture: no statement of the server in the window")

    trips = {}  # round trip -> its statements' numbers, in order
    bodies, variables = [], []
    for k, (sql, params, trip, _) in enumerate(stmts, 1):
        trips.setdefault(trip, []).append(k)
        for n, v in params.items():
            if v is None:
                sys.exit("pgcapture: NULL parameter values are not supported")
            if v != "":
                variables.append(f"s{k}_{n}={v}")

        # pgbench -D takes no empty value: an empty text goes into the statement as a literal.
        def param(m):
            n = int(m.group(1))
            return "''" if params.get(n) == "" else f":s{k}_{n}"

        bodies.append(re.sub(r"\$(\d+)", param, sql.strip().rstrip(";")) + ";")

    script = []
    for ks in trips.values():
        many = len(ks) > 1
        if many:
            script.append("\\startpipeline")
        script.extend(bodies[k - 1] for k in ks)
        if many:
            script.append("\\endpipeline")
    for t, ks in enumerate(trips.values(), 1):
        if a.wire:
            points = len({stmts[k - 1][3] for k in ks})
            what = "one statement" if len(ks) == 1 else f"{len(ks)} statements in one write"
            print(f"  round trip {t}: {what}, {points} sync point{'s' if points > 1 else ''}")
        for k in ks:
            sql, params = stmts[k - 1][:2]
            shown = " ".join(sql.split())
            args = ", ".join(f"${n}={params[n]!r}" for n in sorted(params))
            print(f"  {k}. {shown}" + (f"   [{args}]" if args else ""))
    with open(a.script, "w") as f:
        f.write("\n".join(script) + "\n")
    if a.each:
        with open(a.each, "w") as f:
            f.write("\n".join(bodies) + "\n")
    with open(a.vars, "w") as f:
        f.write("".join(v + "\n" for v in variables))


if __name__ == "__main__":
    main()
