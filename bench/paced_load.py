#!/usr/bin/env python3
"""Paced terminal load of bench/run.sh: COUNT simulated terminals, each on a keep-alive
connection of its own, each sending METHOD PATH (GET, or POST with the JSON BODY) once every
INTERVAL seconds (their starts spread evenly over the first interval), for SECONDS. The first
interval, in which every terminal opens its connection, is not counted (--warmup W: the first W
seconds, at least one interval, when another load's own first round runs beside it).

  paced_load.py --url http://127.0.0.1:PORT --path /api/v1/device/session \
                --prefix bench-hb- --count 500 --interval 5 --seconds 30 --token-prefix tok-
  paced_load.py --method POST --body '{"app_version":"1.0.0"}' --path /api/v1/device/heartbeat ...

Terminal i is "<prefix><i, three digits>" with the token "<token-prefix><device ID>"; with
--bearer TOKEN every client sends that token instead (a staff route such as /api/v1/auth/me).
--path may be given several times: client i sends the (i mod N)-th. With --school-code each
client also sends its device ID as "X-School-Code" (child nodes of an upper node); in --body,
"@DEVICE@" stands for the client's device ID and "@N@" for a number new to every request (an
event's own ID, a new record's). With --close every request goes on a connection of its own
("Connection: close"; the time counted includes the connect), as a client that sends too seldom
to keep its connection (the server ends a keep-alive connection idle for its read time). With
--samples FILE every
request, the first interval's too, is written to FILE as a line "<wall-clock seconds at its start>
<latency in µs> <status, 0 for a socket error>" (for figures over windows of a long run). With
--once every terminal sends one request and the run ends (no figures). Ends with one line in the
form of bench/wrk.lua's:
  BENCH requests=N duration_us=N rps=N p50_us=N p99_us=N non2xx=N sockerr=N bytes=N
"""
import argparse
import asyncio
import time
from urllib.parse import urlparse


async def read_reply(reader):
    status = int((await reader.readline()).split()[1])
    length = 0
    while True:
        line = await reader.readline()
        if line in (b"\r\n", b""):
            break
        name, _, value = line.decode("latin-1").partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    if length:
        await reader.readexactly(length)
    return status, length


async def terminal(i, a, host, port, t_start, t_end, stats):
    device = f"{a.prefix}{i:03d}"
    token = a.bearer or f"{a.token_prefix}{device}"
    path = a.path[i % len(a.path)]
    school = f"X-School-Code: {device}\r\n" if a.school_code else ""
    close = "Connection: close\r\n" if a.close else ""

    def build(n):
        body = a.body.replace("@DEVICE@", device).replace("@N@", str(i * 1000000 + n)).encode()
        extra = (f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
                 if a.method != "GET" else "")
        return (f"{a.method} {path} HTTP/1.1\r\nHost: {host}\r\n"
                f"X-Device-ID: {device}\r\nAuthorization: Bearer {token}\r\n{school}{close}"
                f"{extra}\r\n").encode() + (body if a.method != "GET" else b"")

    fresh = "@N@" in a.body
    request = build(0)
    sent = 0
    next_t = t_start + a.interval * i / a.count
    await asyncio.sleep(max(0.0, next_t - time.monotonic()))
    reader = writer = None
    while next_t < t_end:
        t0 = time.monotonic()
        wall = time.time()
        counted = t0 >= t_start + a.warmup
        status = 0
        try:
            if writer is None:
                reader, writer = await asyncio.open_connection(host, port)
            if fresh:
                sent += 1
                request = build(sent)
            writer.write(request)
            await writer.drain()
            status, length = await read_reply(reader)
            if counted:
                stats["lat"].append(time.monotonic() - t0)
                stats["bytes"] = length
                if status // 100 != 2:
                    stats["non2xx"] += 1
            if a.close:
                writer.close()
                reader = writer = None
        except (OSError, asyncio.IncompleteReadError, ValueError, IndexError):
            if counted:
                stats["sockerr"] += 1
            if writer is not None:
                writer.close()
            reader = writer = None
        if stats["samples"] is not None:
            stats["samples"].write(f"{wall:.3f} {int((time.monotonic() - t0) * 1e6)} {status}\n")
        next_t += a.interval
        if next_t >= t_end:
            break
        await asyncio.sleep(max(0.0, next_t - time.monotonic()))
    if writer is not None:
        writer.close()


async def once(a, host, port):
    bad = 0
    for i in range(a.count):
        device = f"{a.prefix}{i:03d}"
        reader, writer = await asyncio.open_connection(host, port)
        writer.write((f"GET {a.path[i % len(a.path)]} HTTP/1.1\r\nHost: {host}\r\nX-Device-ID: {device}\r\n"
                      f"Authorization: Bearer {a.token_prefix}{device}\r\nConnection: close\r\n\r\n"
                      ).encode())
        await writer.drain()
        status, _ = await read_reply(reader)
        writer.close()
        bad += status // 100 != 2
    print(f"ONCE requests={a.count} non2xx={bad}")


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--url", required=True)
    ap.add_argument("--path", required=True, action="append")
    ap.add_argument("--method", default="GET")
    ap.add_argument("--body", default="")
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--token-prefix", default="")
    ap.add_argument("--bearer", default="")
    ap.add_argument("--count", type=int, default=500)
    ap.add_argument("--interval", type=float, default=5.0)
    ap.add_argument("--warmup", type=float, default=0.0)
    ap.add_argument("--seconds", type=float, default=30.0)
    ap.add_argument("--once", action="store_true")
    ap.add_argument("--samples", default="")
    ap.add_argument("--school-code", action="store_true")
    ap.add_argument("--close", action="store_true")
    a = ap.parse_args()
    u = urlparse(a.url)
    if a.once:
        await once(a, u.hostname, u.port)
        return
    stats = {"lat": [], "non2xx": 0, "sockerr": 0, "bytes": 0,
             "samples": open(a.samples, "w") if a.samples else None}
    t_start = time.monotonic() + 0.2
    a.warmup = max(a.warmup, a.interval)
    t_end = t_start + a.warmup + a.seconds
    await asyncio.gather(*(terminal(i, a, u.hostname, u.port, t_start, t_end, stats)
                           for i in range(a.count)))
    duration = max(time.monotonic(), t_end) - (t_start + a.warmup)
    if stats["samples"] is not None:
        stats["samples"].close()
    lat = sorted(stats["lat"])

    def pct(p):
        return int(lat[min(len(lat) - 1, int(len(lat) * p / 100))] * 1e6) if lat else 0

    print(f"BENCH requests={len(lat)} duration_us={int(duration * 1e6)} "
          f"rps={len(lat) / duration:.1f} p50_us={pct(50)} p99_us={pct(99)} "
          f"non2xx={stats['non2xx']} sockerr={stats['sockerr']} bytes={stats['bytes']}")


if __name__ == "__main__":
    asyncio.run(main())
