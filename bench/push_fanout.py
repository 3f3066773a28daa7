#!/usr/bin/env python3
"""Push fan-out of bench/run.sh: COUNT simulated terminals each keep the push websocket
(/api/v1/device/ws) open; ROUNDS times, one administrator request sends a device command to all
of them (POST /api/v1/devices/batch-command), and the round's figure is the time from sending
that request until the last terminal has read the command. One uncounted round first.

  push_fanout.py --url http://127.0.0.1:PORT --prefix bench-hb- --token-prefix tok- \
                 --count 500 --rounds 50 --admin-token TOKEN

Terminal i is "<prefix><i, three digits>" with the token "<token-prefix><device ID>". The
terminals answer ping frames with pong frames as a terminal's websocket layer does. Ends with
one line:
  PUSH rounds=N p50_us=N p99_us=N max_us=N reply_p50_us=N sent_min=N lost=N

With --hold FILE the terminals only keep their connections (no admin token, no rounds): once all
of them have been welcomed, READY goes into FILE, and they stay connected until a TERM signal.
"""
import argparse
import asyncio
import base64
import json
import os
import signal
import struct
import time
from urllib.parse import urlparse


async def read_frame(reader):
    """One frame from the server (never masked): (opcode, payload)."""
    b0, b1 = await reader.readexactly(2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack("!H", await reader.readexactly(2))[0]
    elif n == 127:
        n = struct.unpack("!Q", await reader.readexactly(8))[0]
    return b0 & 0x0F, await reader.readexactly(n)


def client_frame(opcode, payload=b""):
    """A final client frame, masked as clients must."""
    mask = os.urandom(4)
    head = bytes([0x80 | opcode])
    n = len(payload)
    head += bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack("!H", n)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class Terminal:
    def __init__(self, device):
        self.device = device
        self.writer = None
        self.got = {}  # round tag -> monotonic time of arrival
        self.ready = asyncio.Event()
        self.waiters = {}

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
            if opcode == 0x9:  # ping: pong with the same body
                self.writer.write(client_frame(0xA, payload))
                continue
            if opcode == 0x8:
                return
            msg = json.loads(payload)
            if msg.get("type") == "connected":
                self.ready.set()
            elif msg.get("type") == "device.command":
                tag = msg.get("payload", {}).get("message", "")
                self.got[tag] = now
                w = self.waiters.pop(tag, None)
                if w:
                    w.set()

    async def wait_for(self, tag, timeout):
        if tag in self.got:
            return True
        ev = self.waiters.setdefault(tag, asyncio.Event())
        try:
            await asyncio.wait_for(ev.wait(), timeout)
            return True
        except asyncio.TimeoutError:
            return False


async def post(host, port, path, token, body):
    reader, writer = await asyncio.open_connection(host, port)
    data = json.dumps(body).encode()
    writer.write((f"POST {path} HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {token}\r\n"
                  f"Content-Type: application/json\r\nContent-Length: {len(data)}\r\n"
                  "Connection: close\r\n\r\n").encode() + data)
    await writer.drain()
    raw = await reader.read()
    writer.close()
    head, _, rest = raw.partition(b"\r\n\r\n")
    status = int(head.split()[1])
    if status != 200:
        raise RuntimeError(f"POST {path} answered {status}: {rest[:200]!r}")
    return json.loads(rest)


def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))] if s else 0


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--url", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--token-prefix", required=True)
    ap.add_argument("--count", type=int, default=500)
    ap.add_argument("--rounds", type=int, default=50)
    ap.add_argument("--admin-token", default="")
    ap.add_argument("--hold", default="")
    a = ap.parse_args()
    if not a.hold and not a.admin_token:
        ap.error("--admin-token is required without --hold")
    u = urlparse(a.url)
    host, port = u.hostname, u.port

    terms = [Terminal(f"{a.prefix}{i:03d}") for i in range(a.count)]
    readers = await asyncio.gather(*(t.connect(host, port, a.token_prefix + t.device) for t in terms))
    tasks = [asyncio.create_task(t.run(r)) for t, r in zip(terms, readers)]
    await asyncio.wait_for(asyncio.gather(*(t.ready.wait() for t in terms)), 30)
    ids = [t.device for t in terms]
    if a.hold:
        done = asyncio.Event()
        asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, done.set)
        with open(a.hold, "w") as f:
            f.write(f"READY {len(terms)}\n")
        await done.wait()
        for t in tasks:
            t.cancel()
        return

    spans, replies, sent_min, lost = [], [], a.count, 0
    for rnd in range(a.rounds + 1):
        tag = f"r{rnd}"
        t0 = time.monotonic()
        reply = await post(host, port, "/api/v1/devices/batch-command", a.admin_token,
                           {"device_ids": ids, "command": "unlock_screen", "message": tag})
        t_reply = time.monotonic()
        ok = await asyncio.gather(*(t.wait_for(tag, 10) for t in terms))
        if rnd == 0:
            continue  # uncounted
        sent_min = min(sent_min, reply.get("sent", 0))
        lost += ok.count(False)
        arrivals = [t.got[tag] for t in terms if tag in t.got]
        if arrivals:
            spans.append(max(arrivals) - t0)
        replies.append(t_reply - t0)
        await asyncio.sleep(0.05)

    for t in tasks:
        t.cancel()
    us = lambda s: int(s * 1e6)
    print(f"PUSH rounds={a.rounds} p50_us={us(pct(spans, 50))} p99_us={us(pct(spans, 99))} "
          f"max_us={us(max(spans) if spans else 0)} reply_p50_us={us(pct(replies, 50))} "
          f"sent_min={sent_min} lost={lost}")


if __name__ == "__main__":
    asyncio.run(main())
