#!/usr/bin/env python3
"""Stand-ins of the AI peers for bench/run.sh, each a small HTTP server on 127.0.0.1.

assistant: the outside AI assistant service, paced as a real one streams its answer.
  POST /v1/chat/sse   200 text/event-stream, close-delimited: "event: request\\ndata: {}\\n\\n"
                      at once, then EVENTS events "data: {"n":<i>}\\n\\n", one every INTERVAL
                      seconds
  GET  /health        {"status":"ok"}

  ai_fakes.py assistant --port P --events 300 --interval 0.1

model: the language-model server, answering every generation after DELAY seconds.
  POST /api/generate    {"response": SQL} after DELAY seconds (--sql)
  POST /api/embeddings  {"embedding": [16 numbers]} at once

  ai_fakes.py model --port P --delay 1 --sql "SELECT ..."

Both keep connections alive (the model's) or close them after the stream (the assistant's),
serve any number of requests at once, and print "READY" on stdout once they listen. On SIGTERM
or SIGINT they print one line of what they served and end:
  FAKE kind=K requests=N streams_done=N generate=N embeddings=N
"""
import argparse
import asyncio
import json
import signal
import sys

COUNTS = {"requests": 0, "streams_done": 0, "generate": 0, "embeddings": 0}


async def read_request(reader):
    line = await reader.readline()
    if not line:
        return None
    method, path, _ = line.decode("latin-1").split(" ", 2)
    length = 0
    close = False
    while True:
        h = await reader.readline()
        if h in (b"\r\n", b""):
            break
        name, _, value = h.decode("latin-1").partition(":")
        name = name.strip().lower()
        if name == "content-length":
            length = int(value.strip())
        elif name == "connection" and value.strip().lower() == "close":
            close = True
    body = await reader.readexactly(length) if length else b""
    return method, path.split("?", 1)[0], body, close


def reply(status, body, close):
    reason = {200: "OK", 404: "Not Found"}.get(status, "OK")
    conn = "close" if close else "keep-alive"
    return (f"HTTP/1.1 {status} {reason}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\nConnection: {conn}\r\n\r\n").encode() + body


async def each_request(reader, writer, answer):
    """Reads the connection's requests one after the other and lets `answer` write each reply;
    ends when the client closes, asks to close, or `answer` returns True (the stream closed)."""
    while True:
        req = await read_request(reader)
        if req is None:
            return
        COUNTS["requests"] += 1
        if await answer(*req):
            return
        await writer.drain()
        if req[3]:
            return


async def assistant(a, reader, writer):
    async def answer(method, path, _, close):
        if method == "POST" and path == "/v1/chat/sse":
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                         b"Cache-Control: no-cache\r\nConnection: close\r\n\r\n"
                         b"event: request\ndata: {}\n\n")
            await writer.drain()
            loop = asyncio.get_running_loop()
            t0 = loop.time()
            for i in range(a.events):
                # Paced from the stream's start, so a late wake-up does not push every later event.
                await asyncio.sleep(max(0.0, t0 + (i + 1) * a.interval - loop.time()))
                writer.write(f'data: {{"n":{i}}}\n\n'.encode())
                await writer.drain()
            COUNTS["streams_done"] += 1
            return True
        if method == "GET" and path == "/health":
            writer.write(reply(200, b'{"status":"ok"}', close))
        else:
            writer.write(reply(404, b'{"error":"not found"}', close))
        return False

    await each_request(reader, writer, answer)


async def model(a, reader, writer):
    async def answer(method, path, body, close):
        if method == "POST" and path == "/api/generate":
            COUNTS["generate"] += 1
            await asyncio.sleep(a.delay)
            out = json.dumps({"response": a.sql, "done": True}).encode()
            writer.write(reply(200, out, close))
        elif method == "POST" and path == "/api/embeddings":
            COUNTS["embeddings"] += 1
            text = json.loads(body or b"{}").get("prompt", "")
            v = [float((sum(map(ord, text)) * (k + 1)) % 97 + 1) for k in range(16)]
            n = sum(x * x for x in v) ** 0.5
            writer.write(reply(200, json.dumps({"embedding": [x / n for x in v]}).encode(), close))
        else:
            writer.write(reply(404, b'{"error":"not found"}', close))
        return False

    await each_request(reader, writer, answer)


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("kind", choices=["assistant", "model"])
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--events", type=int, default=300)
    p.add_argument("--interval", type=float, default=0.1)
    p.add_argument("--delay", type=float, default=1.0)
    p.add_argument("--sql", default="SELECT 1")
    a = p.parse_args()
    serve = assistant if a.kind == "assistant" else model

    async def handle(reader, writer):
        try:
            await serve(a, reader, writer)
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()

    server = await asyncio.start_server(handle, "127.0.0.1", a.port, backlog=1024)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, stop.set)
    print("READY", flush=True)
    async with server:
        await stop.wait()
    print(f"FAKE kind={a.kind} " + " ".join(f"{k}={v}" for k, v in COUNTS.items()), flush=True)


if __name__ == "__main__":
    asyncio.run(main())
    sys.exit(0)
