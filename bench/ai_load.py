#!/usr/bin/env python3
"""Clients of the AI benchmarks of bench/run.sh.

chat: COUNT terminals open POST /api/v1/device/ai-assistant/chat/sse at once, each on a
connection of its own, and read their stream to its end (the assistant's stand-in,
bench/ai_fakes.py, paces it). A stream's first-event time runs from sending the request until its
first event ("...\\n\\n") has arrived; the gaps are the times between two events after the first
(the stand-in sends one every 100 ms). Once every terminal holds its stream it writes "ready" to
--ready-file. Ends with one line:
  CHAT streams=N completed=N events=N first_p50_us=N first_p99_us=N gap_p99_us=N gap_max_us=N non200=N errors=N

  ai_load.py chat --url http://127.0.0.1:PORT --prefix bench-hb- --token-prefix tok- --count 60 \
                  --events 300 --ready-file F

Terminal i is "<prefix><i, three digits>" with the token "<token-prefix><device ID>".

questions: COUNT staff questions POST /api/v1/nl-query at once, each on a connection of its
own; ROUNDS times one after the other. Question i of a round is asked with line i (modulo their
number) of --bearer-file, one staff token a line, or with --bearer TOKEN: a node runs one
question's SQL per account at a time. A question counts as answered when it gets 200 with an
"intent" and no "error". Ends with one line per round and one of the median:
  QUESTIONS round=R count=N wall_us=N p50_us=N p99_us=N answered=N status_503=N busy=N status_429=N other=N

  ai_load.py questions --url http://127.0.0.1:PORT --bearer-file TOKENS --count 50 --rounds 3 \
                       --question 在读学生名单
"""
import argparse
import asyncio
import json
import statistics
import time
from urllib.parse import urlparse


def pct(values, p):
    s = sorted(values)
    return int(s[min(len(s) - 1, int(len(s) * p / 100))] * 1e6) if s else 0


async def read_head(reader):
    status = int((await reader.readline()).split()[1])
    headers = {}
    while True:
        line = await reader.readline()
        if line in (b"\r\n", b""):
            break
        name, _, value = line.decode("latin-1").partition(":")
        headers[name.strip().lower()] = value.strip()
    return status, headers


async def body_pieces(reader, headers):
    """The reply's body as it arrives, chunked or close-delimited or of a known length."""
    if headers.get("transfer-encoding", "").lower() == "chunked":
        while True:
            size = int((await reader.readline()).split(b";")[0].strip() or b"0", 16)
            if size == 0:
                await reader.readline()
                return
            data = await reader.readexactly(size)
            await reader.readexactly(2)
            yield data
    elif "content-length" in headers:
        n = int(headers["content-length"])
        if n:
            yield await reader.readexactly(n)
    else:
        while True:
            data = await reader.read(65536)
            if not data:
                return
            yield data


async def chat_one(i, a, host, port, stats, held):
    device = f"{a.prefix}{i:03d}"
    body = json.dumps({"message": "为什么溶液会变色？"}, ensure_ascii=False).encode()
    req = (f"POST /api/v1/device/ai-assistant/chat/sse HTTP/1.1\r\nHost: {host}\r\n"
           f"X-Device-ID: {device}\r\nAuthorization: Bearer {a.token_prefix}{device}\r\n"
           f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
           f"Accept: text/event-stream\r\nConnection: close\r\n\r\n").encode() + body
    first_counted = False
    try:
        reader, writer = await asyncio.open_connection(host, port)
        t0 = time.perf_counter()
        writer.write(req)
        await writer.drain()
        status, headers = await read_head(reader)
        if status != 200:
            stats["non200"] += 1
            held.release()
            first_counted = True
            writer.close()
            return
        buf = b""
        events = 0
        last = None
        async for piece in body_pieces(reader, headers):
            buf += piece
            while b"\n\n" in buf:
                _, buf = buf.split(b"\n\n", 1)
                now = time.perf_counter()
                events += 1
                if events == 1:
                    stats["first"].append(now - t0)
                    held.release()
                    first_counted = True
                else:
                    if last is not None and events > 2:
                        stats["gaps"].append(now - last)
                last = now
        stats["events"] += events
        if events == a.events + 1:
            stats["completed"] += 1
        writer.close()
    except (OSError, asyncio.IncompleteReadError, ValueError):
        stats["errors"] += 1
    finally:
        if not first_counted:
            held.release()


async def chat(a):
    u = urlparse(a.url)
    stats = {"first": [], "gaps": [], "events": 0, "completed": 0, "non200": 0, "errors": 0}
    held = asyncio.Semaphore(0)
    tasks = [asyncio.create_task(chat_one(i, a, u.hostname, u.port, stats, held))
             for i in range(a.count)]
    for _ in range(a.count):
        await held.acquire()
    if a.ready_file:
        with open(a.ready_file, "w") as f:
            f.write("ready\n")
    await asyncio.gather(*tasks)
    print(f"CHAT streams={a.count} completed={stats['completed']} events={stats['events']} "
          f"first_p50_us={pct(stats['first'], 50)} first_p99_us={pct(stats['first'], 99)} "
          f"gap_p99_us={pct(stats['gaps'], 99)} gap_max_us={pct(stats['gaps'], 100)} "
          f"non200={stats['non200']} errors={stats['errors']}", flush=True)


async def ask(a, bearer, host, port, out):
    body = json.dumps({"question": a.question}, ensure_ascii=False).encode()
    req = (f"POST /api/v1/nl-query HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {bearer}\r\n"
           f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
           f"Connection: close\r\n\r\n").encode() + body
    t0 = time.perf_counter()
    try:
        reader, writer = await asyncio.open_connection(host, port)
        writer.write(req)
        await writer.drain()
        status, headers = await read_head(reader)
        data = b"".join([p async for p in body_pieces(reader, headers)])
        writer.close()
    except (OSError, asyncio.IncompleteReadError, ValueError):
        status, data = 0, b""
    out.append((time.perf_counter() - t0, status, data))


async def questions(a):
    u = urlparse(a.url)
    if a.bearer_file:
        with open(a.bearer_file) as f:
            bearers = [line.strip() for line in f if line.strip()]
    else:
        bearers = [a.bearer]
    walls = []
    for r in range(1, a.rounds + 1):
        out = []
        t0 = time.perf_counter()
        await asyncio.gather(*(ask(a, bearers[i % len(bearers)], u.hostname, u.port, out)
                               for i in range(a.count)))
        wall = time.perf_counter() - t0
        walls.append(wall)
        answered = s503 = busy = s429 = other = 0
        for _, status, data in out:
            try:
                j = json.loads(data or b"{}")
            except ValueError:
                j = {}
            if status == 200 and "intent" in j and "error" not in j:
                answered += 1
            elif status == 503:
                s503 += 1
                busy += j.get("error") == "database busy"
            elif status == 429:
                s429 += 1
            else:
                other += 1
        lat = [t for t, _, _ in out]
        print(f"QUESTIONS round={r} count={a.count} wall_us={int(wall * 1e6)} "
              f"p50_us={pct(lat, 50)} p99_us={pct(lat, 99)} answered={answered} "
              f"status_503={s503} busy={busy} status_429={s429} other={other}", flush=True)
    print(f"QUESTIONS round=median count={a.count} wall_us={int(statistics.median(walls) * 1e6)}",
          flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["chat", "questions"])
    p.add_argument("--url", required=True)
    p.add_argument("--count", type=int, required=True)
    p.add_argument("--prefix", default="bench-hb-")
    p.add_argument("--token-prefix", default="tok-")
    p.add_argument("--events", type=int, default=300)
    p.add_argument("--ready-file", default="")
    p.add_argument("--bearer", default="")
    p.add_argument("--bearer-file", default="")
    p.add_argument("--rounds", type=int, default=1)
    p.add_argument("--question", default="在读学生名单")
    a = p.parse_args()
    asyncio.run(chat(a) if a.mode == "chat" else questions(a))


if __name__ == "__main__":
    main()
