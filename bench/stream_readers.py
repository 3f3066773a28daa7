#!/usr/bin/env python3
"""Slow object readers of bench/run.sh, and the object they read.

  stream_readers.py put --endpoint 127.0.0.1:9010 --access-key K --secret-key S \\
                        --bucket videos --key experiments/7/bench.mp4 --size 33554432
  stream_readers.py delete --endpoint ... --bucket videos --key experiments/7/bench.mp4
  stream_readers.py read --url http://127.0.0.1:PORT --path '/api/v1/media/object?bucket=..&key=..' \\
                         --count 100 --rate 262144 --seconds 60 [--bearer TOKEN | --prefix bench-hb-
                         --token-prefix tok- --first 0] --ready-file FILE

put stores SIZE bytes under the key (the bucket made first when missing), signed with AWS
Signature V4; delete removes the object. read opens COUNT connections, each a client of its own
(a small receive buffer, so the server feels its pace) reading its reply's body at RATE bytes a
second and asking again when the body ends, for SECONDS (or until a TERM signal). Client i sends the token BEARER, or is the
terminal "<prefix><first + i, three digits>" with the token "<token-prefix><device ID>". Once every
client has received its first reply's head, READY goes into the ready file. Ends with one line:
  STREAMS readers=N started=N bytes=N kBps_per_reader=N non200=N errors=N
"""
import argparse
import asyncio
import datetime
import hashlib
import hmac
import http.client
import signal
import socket
import sys
import time
from urllib.parse import quote, urlparse


# ---- the object store: one signed request

def s3_request(a, method, path, body=b"", query=""):
    """query: the canonical query string (names sorted, each name and value URI-encoded)."""
    now = datetime.datetime.now(datetime.timezone.utc)
    amz_date = now.strftime("%Y%m%dT%H%M%SZ")
    day = now.strftime("%Y%m%d")
    payload = hashlib.sha256(body).hexdigest()
    headers = {"host": a.endpoint, "x-amz-content-sha256": payload, "x-amz-date": amz_date}
    names = sorted(headers)
    canonical = "\n".join([method, quote(path, safe="/-_.~"), query,
                           "".join(f"{n}:{headers[n]}\n" for n in names), ";".join(names), payload])
    scope = f"{day}/{a.region}/s3/aws4_request"
    to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope,
                         hashlib.sha256(canonical.encode()).hexdigest()])
    key = ("AWS4" + a.secret_key).encode()
    for part in (day, a.region, "s3", "aws4_request"):
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    signature = hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()
    headers["authorization"] = (f"AWS4-HMAC-SHA256 Credential={a.access_key}/{scope}, "
                                f"SignedHeaders={';'.join(names)}, Signature={signature}")
    if body:
        headers["content-type"] = "video/mp4"
    conn = http.client.HTTPConnection(a.endpoint, timeout=120)
    conn.request(method, quote(path, safe="/-_.~") + (f"?{query}" if query else ""), body=body,
                 headers=headers)
    res = conn.getresponse()
    text = res.read()
    conn.close()
    return res.status, text


def put(a):
    status, text = s3_request(a, "PUT", f"/{a.bucket}")  # a bucket that exists answers 409
    if status not in (200, 409):
        sys.exit(f"make bucket {a.bucket}: {status} {text[:200]!r}")
    block = bytes(range(256)) * 4096
    body = (block * (a.size // len(block) + 1))[:a.size]
    status, text = s3_request(a, "PUT", f"/{a.bucket}/{a.key}", body)
    if status != 200:
        sys.exit(f"put {a.key}: {status} {text[:200]!r}")


def delete(a):
    s3_request(a, "DELETE", f"/{a.bucket}/{a.key}")


# ---- slow readers

async def read_head(reader):
    status = int((await reader.readline()).split()[1])
    while True:
        line = await reader.readline()
        if line in (b"\r\n", b""):
            return status


async def client(i, a, host, port, until, stats, on_started):
    device = f"{a.prefix}{a.first + i:03d}"
    token = a.bearer or f"{a.token_prefix}{device}"
    request = (f"GET {a.path} HTTP/1.1\r\nHost: {host}\r\nX-Device-ID: {device}\r\n"
               f"Authorization: Bearer {token}\r\nConnection: close\r\n\r\n").encode()
    loop = asyncio.get_running_loop()
    started = False
    while time.monotonic() < until["end"]:
        writer = None
        try:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
            sock.setblocking(False)
            await loop.sock_connect(sock, (host, port))
            reader, writer = await asyncio.open_connection(sock=sock, limit=64 * 1024)
            writer.write(request)
            await writer.drain()
            status = await read_head(reader)
            if status != 200:
                stats["non200"] += 1
                await asyncio.sleep(1)
                continue
            if not started:
                started = True
                on_started()
            t0 = time.monotonic()
            got = 0
            while time.monotonic() < until["end"]:
                allowed = a.rate * (time.monotonic() - t0) - got
                if allowed < 4096:
                    await asyncio.sleep(0.02)
                    continue
                data = await reader.read(int(min(allowed, 64 * 1024)))
                if not data:
                    break
                got += len(data)
                stats["bytes"] += len(data)
        except (OSError, ValueError, IndexError, asyncio.IncompleteReadError):
            stats["errors"] += 1
            await asyncio.sleep(1)
        finally:
            if writer is not None:
                writer.close()


async def read(a):
    u = urlparse(a.url)
    stats = {"bytes": 0, "non200": 0, "errors": 0, "started": 0}
    t_start = time.monotonic()
    until = {"end": t_start + a.seconds}
    # TERM ends the run early, with its figures.
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM,
                                                  lambda: until.update(end=time.monotonic()))

    def on_started():
        stats["started"] += 1
        if stats["started"] == a.count and a.ready_file:
            with open(a.ready_file, "w") as f:
                f.write("READY\n")

    await asyncio.gather(*(client(i, a, u.hostname, u.port, until, stats, on_started)
                           for i in range(a.count)))
    per = stats["bytes"] / max(1, a.count) / (time.monotonic() - t_start) / 1024
    print(f"STREAMS readers={a.count} started={stats['started']} bytes={stats['bytes']} "
          f"kBps_per_reader={per:.0f} non200={stats['non200']} errors={stats['errors']}")


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    for name in ("put", "delete"):
        p = sub.add_parser(name)
        p.add_argument("--endpoint", required=True)
        p.add_argument("--access-key", required=True)
        p.add_argument("--secret-key", required=True)
        p.add_argument("--region", default="us-east-1")
        p.add_argument("--bucket", required=True)
        p.add_argument("--key", required=True)
        p.add_argument("--size", type=int, default=0)
    r = sub.add_parser("read")
    r.add_argument("--url", required=True)
    r.add_argument("--path", required=True)
    r.add_argument("--count", type=int, default=100)
    r.add_argument("--rate", type=int, default=256 * 1024)
    r.add_argument("--seconds", type=float, default=60)
    r.add_argument("--bearer", default="")
    r.add_argument("--prefix", default="")
    r.add_argument("--token-prefix", default="")
    r.add_argument("--first", type=int, default=0)
    r.add_argument("--ready-file", default="")
    a = ap.parse_args()
    if a.cmd == "put":
        put(a)
    elif a.cmd == "delete":
        delete(a)
    else:
        asyncio.run(read(a))


if __name__ == "__main__":
    main()
