#!/usr/bin/env python3
"""Records what a client sends PostgreSQL, message by message, from between the two.

  pgwire.py --listen 127.0.0.1:PORT --upstream 127.0.0.1:PORT --out FILE [--port-file FILE]

Listens on PORT (0: a free one, written to the port file once it listens) and passes every connection through to the upstream server unchanged. Each chunk
the client sends is written to FILE as one JSON line before it goes on:

  {"pid": 123, "trip": 4, "msgs": [["P", "s1", "SELECT ..."], ["B", "s1", ["42"]], ["E"], ["S"]]}

  pid    the backend's process ID (from its BackendKeyData)
  trip   the client's round trip on this connection: a chunk sent after the server's answer to
         the one before it reached the client starts the next trip; chunks sent without waiting
         for an answer belong to the same trip
  msgs   the messages of the extended and simple query protocol: Parse (name, SQL), Bind
         (statement name, parameters as text, null as None), Execute, Sync, Query (SQL); Describe,
         Flush and Close are left out

The line is written before the chunk is passed on, so once the client has an answer to a
statement, the chunk that sent it is in FILE: the count of lines before and after a request
brackets its statements (pgcapture.py --wire reads them). Runs until killed.
"""
import argparse
import json
import os
import selectors
import socket
import struct
import threading

SSL_REQUEST = 80877103
GSSENC_REQUEST = 80877104


class Frontend:
    """Splits the client's byte stream into messages."""

    def __init__(self):
        self.buf = b""
        self.started = False  # the startup packet (untyped) went by
        self.requests = 0  # SSL and GSS encryption requests, each answered by one byte

    def feed(self, data):
        self.buf += data
        out = []
        while True:
            if not self.started:
                if len(self.buf) < 8:
                    return out
                n, code = struct.unpack("!ii", self.buf[:8])
                if len(self.buf) < n:
                    return out
                self.buf = self.buf[n:]
                if code in (SSL_REQUEST, GSSENC_REQUEST):
                    self.requests += 1
                else:
                    self.started = True
                continue
            if len(self.buf) < 5:
                return out
            kind = self.buf[:1]
            (n,) = struct.unpack("!i", self.buf[1:5])
            if len(self.buf) < 1 + n:
                return out
            body = self.buf[5 : 1 + n]
            self.buf = self.buf[1 + n :]
            msg = decode(kind, body)
            if msg is not None:
                out.append(msg)


def cstring(body, at):
    end = body.index(b"\0", at)
    return body[at:end].decode("utf-8", "replace"), end + 1


def decode(kind, body):
    if kind == b"P":
        name, at = cstring(body, 0)
        sql, _ = cstring(body, at)
        return ["P", name, sql]
    if kind == b"B":
        _, at = cstring(body, 0)  # portal
        stmt, at = cstring(body, at)
        (nfmt,) = struct.unpack("!h", body[at : at + 2])
        fmts = struct.unpack(f"!{nfmt}h", body[at + 2 : at + 2 + 2 * nfmt])
        at += 2 + 2 * nfmt
        (nparams,) = struct.unpack("!h", body[at : at + 2])
        at += 2
        params = []
        for i in range(nparams):
            (ln,) = struct.unpack("!i", body[at : at + 4])
            at += 4
            if ln < 0:
                params.append(None)
                continue
            raw = body[at : at + ln]
            at += ln
            fmt = fmts[i] if nfmt > 1 else (fmts[0] if nfmt == 1 else 0)
            params.append(raw.decode("utf-8", "replace") if fmt == 0 else {"binary": raw.hex()})
        return ["B", stmt, params]
    if kind == b"E":
        return ["E"]
    if kind == b"S":
        return ["S"]
    if kind == b"Q":
        sql, _ = cstring(body, 0)
        return ["Q", sql]
    return None


class Backend:
    """Finds the backend's process ID in the server's byte stream."""

    def __init__(self, front):
        self.buf = b""
        self.pid = 0
        self.front = front

    def feed(self, data):
        if self.pid:
            return
        self.buf += data
        while self.front.requests > 0 and self.buf:  # "N" (or "S", "G") to an encryption request
            self.front.requests -= 1
            self.buf = self.buf[1:]
        while len(self.buf) >= 5:
            kind = self.buf[:1]
            (n,) = struct.unpack("!i", self.buf[1:5])
            if len(self.buf) < 1 + n:
                return
            if kind == b"K":
                (self.pid,) = struct.unpack("!i", self.buf[5:9])
                self.buf = b""
                return
            self.buf = self.buf[1 + n :]


class Recorder:
    def __init__(self, path):
        self.out = open(path, "a", encoding="utf-8")
        self.lock = threading.Lock()

    def write(self, record):
        line = json.dumps(record, ensure_ascii=False)
        with self.lock:
            self.out.write(line + "\n")
            self.out.flush()


def relay(client, upstream_addr, rec):
    try:
        server = socket.create_connection(upstream_addr)
    except OSError:
        client.close()
        return
    for s in (client, server):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    front = Frontend()
    back = Backend(front)
    trip, answered = 0, True
    sel = selectors.DefaultSelector()
    sel.register(client, selectors.EVENT_READ, "client")
    sel.register(server, selectors.EVENT_READ, "server")
    try:
        while True:
            for key, _ in sel.select():
                data = key.fileobj.recv(1 << 20)
                if not data:
                    return
                if key.data == "client":
                    msgs = front.feed(data)
                    if answered:
                        trip, answered = trip + 1, False
                    if msgs:
                        rec.write({"pid": back.pid, "trip": trip, "msgs": msgs})
                    server.sendall(data)
                else:
                    back.feed(data)
                    answered = True
                    client.sendall(data)
    except OSError:
        pass
    finally:
        sel.close()
        client.close()
        server.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--listen", required=True)
    ap.add_argument("--upstream", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--port-file")
    a = ap.parse_args()
    lhost, lport = a.listen.rsplit(":", 1)
    uhost, uport = a.upstream.rsplit(":", 1)
    rec = Recorder(a.out)
    ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind((lhost, int(lport)))
    ls.listen(128)
    if a.port_file:
        with open(a.port_file + ".new", "w") as f:
            f.write(f"{ls.getsockname()[1]}\n")
        os.replace(a.port_file + ".new", a.port_file)
    while True:
        c, _ = ls.accept()
        threading.Thread(target=relay, args=(c, (uhost, int(uport)), rec), daemon=True).start()


if __name__ == "__main__":
    main()
