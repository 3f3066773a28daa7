#!/usr/bin/env python3
"""Teacher pointer benchmark of bench/run.sh, in two modes run side by side as two processes.

pointer: COUNT terminals of one room keep the push websocket (/api/v1/device/ws) open; the
teacher console sends PUT /api/v1/lessons/SESSION/teacher-pointer RATE times a second for SECONDS
(one keep-alive connection; a late reply delays the next send), each with its own x. A PUT's
figure is the time from sending it until the last terminal of the room has read its
"lesson.teacher_pointer" message. One uncounted second first. Ends with one line:
  POINTER puts=N rate=N p50_us=N p99_us=N max_us=N reply_p50_us=N reply_p99_us=N lost=N

  pointer_room.py pointer --url http://127.0.0.1:PORT --prefix bench-ptr- --token-prefix tok- \
                  --count 60 --session ID --admin-token TOKEN --rate 30 --seconds 30

poll: COUNT terminals, each on a keep-alive connection of its own, read GET
/api/v1/device/live-share, /api/v1/device/whiteboard and /api/v1/device/teacher-pointer one
after the other every INTERVAL seconds (their starts spread over the first interval, which is
not counted), for SECONDS. Ends with one line per path and one for all of them, in the form of
bench/wrk.lua's:
  BENCH path=P requests=N duration_us=N rps=N p50_us=N p99_us=N non2xx=N sockerr=N

  pointer_room.py poll --url http://127.0.0.1:PORT --prefix bench-hb- --token-prefix tok- \
                  --count 500 --interval 2 --seconds 30

Terminal i is "<prefix><i, three digits>" with the token "<token-prefix><device ID>".
"""
import argparse
import asyncio
import base64
import json
import os
import struct
import time
from urllib.parse import urlparse

POLL_PATHS = ["/api/v1/device/live-share", "/api/v1/device/whiteboard",
              "/api/v1/device/teacher-pointer"]


def pct(values, p):
    s = sorted(values)
    return int(s[min(len(s) - 1, int(len(s) * p / 100))] * 1e6) if s else 0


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
    body = await reader.readexactly(length) if length else b""
    return status, body


# ---- pointer mode ----

async def read_frame(reader):
    b0, b1 = await reader.readexactly(2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack("!H", await reader.readexactly(2))[0]
    elif n == 127:
        n = struct.unpack("!Q", await reader.readexactly(8))[0]
    return b0 & 0x0F, await reader.readexactly(n)


def client_frame(opcode, payload=b""):
    mask = os.urandom(4)
    head = bytes([0x80 | opcode])
    n = len(payload)
    head += bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack("!H", n)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class Terminal:
    def __init__(self, device, arrivals):
        self.device = device
        self.writer = None
        self.ready = asyncio.Event()
        self.arrivals = arrivals  # tag -> [arrival times]

    async def connect(self, host, port, token):
        reader, self.writer = await asyncio.open_connection(host, port)
        key = base64.b64encode(os.urandom(16)).decode()
        self.writer.write((f"GET /api/v1/device/ws HTTP/1.1\r\nHost: {host}:{port}\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                           f"X-Device-ID: {self.device}\r\nAuthorization: Bearer {token}\r\n\r\n"
                           ).encode())
        await self.writer.drain()
        status = await reader.readline()
        if b" 101 " not in status:
            raise RuntimeError(f"{self.device}: handshake answered {status!r}")
        while (await reader.readline()) not in (b"\r\n", b""):
            pass
        return reader

    async def run(self, reader):
        while True:
            opcode, payload = await read_frame(reader)
            now = time.monotonic()
            if opcode == 0x9:
                self.writer.write(client_frame(0xA, payload))
                continue
            if opcode == 0x8:
                return
            msg = json.loads(payload)
            kind = msg.get("type")
            if kind == "connected":
                self.ready.set()
            elif kind == "lesson.teacher_pointer":
                tag = round(float(msg["payload"]["x"]) * 1_000_000)
                self.arrivals.setdefault(tag, []).append(now)


async def pointer(a, host, port):
    arrivals = {}
    terms = [Terminal(f"{a.prefix}{i:03d}", arrivals) for i in range(a.count)]
    readers = await asyncio.gather(*(t.connect(host, port, a.token_prefix + t.device) for t in terms))
    tasks = [asyncio.create_task(t.run(r)) for t, r in zip(terms, readers)]
    await asyncio.wait_for(asyncio.gather(*(t.ready.wait() for t in terms)), 30)

    reader, writer = await asyncio.open_connection(host, port)
    path = f"/api/v1/lessons/{a.session}/teacher-pointer"
    sent = {}  # tag -> (send time, reply time, counted)
    total = int((a.seconds + 1) * a.rate)
    t_start = time.monotonic()
    for n in range(total):
        due = t_start + n / a.rate
        await asyncio.sleep(max(0.0, due - time.monotonic()))
        tag = n + 1  # x = tag / 1e6, unique per PUT
        body = json.dumps({"active": True, "visible": True, "x": tag / 1_000_000, "y": 0.5}).encode()
        t0 = time.monotonic()
        writer.write((f"PUT {path} HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {a.admin_token}\r\n"
                      f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n"
                      ).encode() + body)
        await writer.drain()
        status, reply = await read_reply(reader)
        if status != 200:
            raise RuntimeError(f"PUT {path} answered {status}: {reply[:200]!r}")
        sent[tag] = (t0, time.monotonic(), t0 - t_start >= 1.0)
    t_last = time.monotonic()
    writer.close()
    # Everything sent has a few seconds to arrive.
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        if all(len(arrivals.get(tag, [])) >= a.count for tag in sent):
            break
        await asyncio.sleep(0.05)
    spans, replies, lost = [], [], 0
    for tag, (t0, t_reply, counted) in sent.items():
        if not counted:
            continue
        got = arrivals.get(tag, [])
        lost += max(0, a.count - len(got))
        replies.append(t_reply - t0)
        if len(got) >= a.count:
            spans.append(max(got) - t0)
    for t in tasks:
        t.cancel()
    counted = sum(1 for v in sent.values() if v[2])
    rate = counted / max(1e-9, t_last - (t_start + 1.0))
    print(f"POINTER puts={counted} rate={rate:.1f} p50_us={pct(spans, 50)} p99_us={pct(spans, 99)} "
          f"max_us={int(max(spans) * 1e6) if spans else 0} reply_p50_us={pct(replies, 50)} "
          f"reply_p99_us={pct(replies, 99)} lost={lost}", flush=True)


# ---- poll mode ----

async def poller(i, a, host, port, t_start, t_end, stats):
    device = f"{a.prefix}{i:03d}"
    requests = [(p, (f"GET {p} HTTP/1.1\r\nHost: {host}\r\nX-Device-ID: {device}\r\n"
                     f"Authorization: Bearer {a.token_prefix}{device}\r\n\r\n").encode())
                for p in POLL_PATHS]
    next_t = t_start + a.interval * i / a.count
    await asyncio.sleep(max(0.0, next_t - time.monotonic()))
    reader = writer = None
    while next_t < t_end:
        for path, request in requests:
            t0 = time.monotonic()
            counted = t0 >= t_start + a.interval
            s = stats[path]
            try:
                if writer is None:
                    reader, writer = await asyncio.open_connection(host, port)
                writer.write(request)
                await writer.drain()
                status, _ = await read_reply(reader)
                if counted:
                    s["lat"].append(time.monotonic() - t0)
                    if status != 200:
                        s["non2xx"] += 1
            except (OSError, asyncio.IncompleteReadError, ValueError, IndexError):
                if counted:
                    s["sockerr"] += 1
                if writer is not None:
                    writer.close()
                reader = writer = None
        next_t += a.interval
        if next_t >= t_end:
            break
        await asyncio.sleep(max(0.0, next_t - time.monotonic()))
    if writer is not None:
        writer.close()


async def poll(a, host, port):
    stats = {p: {"lat": [], "non2xx": 0, "sockerr": 0} for p in POLL_PATHS}
    t_start = time.monotonic() + 0.2
    t_end = t_start + a.interval + a.seconds
    await asyncio.gather(*(poller(i, a, host, port, t_start, t_end, stats) for i in range(a.count)))
    duration = max(time.monotonic(), t_end) - (t_start + a.interval)

    def line(name, lat, non2xx, sockerr):
        return (f"BENCH path={name} requests={len(lat)} duration_us={int(duration * 1e6)} "
                f"rps={len(lat) / duration:.1f} p50_us={pct(lat, 50)} p99_us={pct(lat, 99)} "
                f"non2xx={non2xx} sockerr={sockerr}")

    for p in POLL_PATHS:
        s = stats[p]
        print(line(p, s["lat"], s["non2xx"], s["sockerr"]))
    print(line("all", [x for s in stats.values() for x in s["lat"]],
               sum(s["non2xx"] for s in stats.values()), sum(s["sockerr"] for s in stats.values())),
          flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["pointer", "poll"])
    ap.add_argument("--url", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--token-prefix", required=True)
    ap.add_argument("--count", type=int, default=60)
    ap.add_argument("--session", type=int, default=0)
    ap.add_argument("--admin-token", default="")
    ap.add_argument("--rate", type=float, default=30.0)
    ap.add_argument("--interval", type=float, default=2.0)
    ap.add_argument("--seconds", type=float, default=30.0)
    a = ap.parse_args()
    u = urlparse(a.url)
    if a.mode == "pointer":
        asyncio.run(pointer(a, u.hostname, u.port))
    else:
        asyncio.run(poll(a, u.hostname, u.port))


if __name__ == "__main__":
    main()
