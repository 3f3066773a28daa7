#!/usr/bin/env python3
"""The node synchronisation benchmark of bench/run.sh (19): a school and its upper node.

  node_sync.py stall --port-file FILE
      an upper node that stalls: accepts every connection and never answers, until killed;
      writes the port it listens on to FILE
  node_sync.py call --base URL --token T --method POST --path P [--body JSON]
      one staff call; prints "CALL status=N ms=T" and the reply's body on the next line
  node_sync.py ends --base URL --token T --ids 1,2,3
      ends each lesson (POST /api/v1/lessons/:id/end), one after the other; prints one line
      "ENDS n=N median_ms=T max_ms=T bad=N"
  node_sync.py upload --base URL --token T --pid PID
      POST /api/v1/sync/push-recordings (the school streams its pending recordings upward) while
      it samples the resident memory of PID every 10 ms; prints
      "UPLOAD status=N seconds=S pushed=N rss_before_kb=N rss_peak_kb=N rss_after_kb=N"
"""
import argparse
import json
import socket
import statistics
import sys
import time
import urllib.error
import urllib.request

from upper_node import rss_while


def call(base, token, method, path, body=None, timeout=3600):
    data = json.dumps(body if body is not None else {}).encode()
    req = urllib.request.Request(base + path, data=data, method=method)
    req.add_header("Authorization", "Bearer " + token)
    req.add_header("Content-Type", "application/json")
    t0 = time.perf_counter()
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            status, reply = r.status, r.read()
    except urllib.error.HTTPError as e:
        status, reply = e.code, e.read()
    return status, reply, (time.perf_counter() - t0) * 1000


def stall(a):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(256)
    with open(a.port_file, "w") as f:
        f.write(str(srv.getsockname()[1]))
    held = []
    while True:
        conn, _ = srv.accept()
        held.append(conn)  # never read, never answered


def one_call(a):
    body = json.loads(a.body) if a.body else None
    status, reply, ms = call(a.base, a.token, a.method, a.path, body)
    print(f"CALL status={status} ms={ms:.1f}")
    print(reply.decode("utf-8", "replace"))


def ends(a):
    times, bad = [], 0
    for sid in [s for s in a.ids.split(",") if s]:
        status, _, ms = call(a.base, a.token, "POST", f"/api/v1/lessons/{sid}/end", {}, timeout=60)
        if status != 200:
            bad += 1
        times.append(ms)
    print(f"ENDS n={len(times)} median_ms={statistics.median(times):.2f} "
          f"max_ms={max(times):.2f} bad={bad}")


def upload(a):
    (status, reply, ms), before, peak, after = rss_while(
        a.pid, lambda: call(a.base, a.token, "POST", "/api/v1/sync/push-recordings", {}))
    try:
        pushed = json.loads(reply).get("pushed", 0)
    except ValueError:
        pushed = 0
    print(f"UPLOAD status={status} seconds={ms / 1000:.1f} pushed={pushed} rss_before_kb={before} "
          f"rss_peak_kb={peak} rss_after_kb={after}")


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("stall")
    s.add_argument("--port-file", required=True)
    for name in ("call", "ends", "upload"):
        p = sub.add_parser(name)
        p.add_argument("--base", required=True)
        p.add_argument("--token", required=True)
        if name == "call":
            p.add_argument("--method", default="POST")
            p.add_argument("--path", required=True)
            p.add_argument("--body", default="")
        if name == "ends":
            p.add_argument("--ids", required=True)
        if name == "upload":
            p.add_argument("--pid", type=int, required=True)
    a = ap.parse_args()
    {"stall": stall, "call": one_call, "ends": ends, "upload": upload}[a.cmd](a)


if __name__ == "__main__":
    sys.exit(main())
