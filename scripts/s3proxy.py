#!/usr/bin/python3
"""A verifying front for the local S3 server of the test stack.

The local S3 server checks no signature, so a request signed wrongly would pass there and fail
against a real store. This front checks every request as a real store does before passing it on:
an AWS Signature Version 4, in the Authorization header or in a presigned URL's query, computed
here by botocore (Debian's python3-botocore) for the configured region; the age of the signature
(15 minutes of clock skew for a header, the expiry of a presigned URL); and, for a header-signed
request, the body against its x-amz-content-sha256. Refusals come in S3's XML error form:
403 SignatureDoesNotMatch, InvalidAccessKeyId, AccessDenied or RequestTimeTooSkewed, and 400
XAmzContentSHA256Mismatch.

Bodies stream in both directions and are never held whole. A body whose hash does not match is
cut off before its last piece reaches the store, and what the store kept of it is removed.

  s3proxy.py --listen 127.0.0.1:9010 --upstream 127.0.0.1:19010 [--region us-east-1]
             [--workers 2]

The port 0 picks a free port; the port listened on is printed as "listening on PORT". The key
pair comes from ORVELLA_S3_ACCESS_KEY and ORVELLA_S3_SECRET_KEY (default S3RVER, the local
server's own).
"""

import argparse
import asyncio
import calendar
import ctypes
import hashlib
import hmac
import os
import re
import signal
import socket
import sys
import time
import uuid
from urllib.parse import unquote
from xml.sax.saxutils import escape

from botocore.auth import S3SigV4Auth, S3SigV4QueryAuth
from botocore.awsrequest import AWSRequest
from botocore.compat import HTTPHeaders
from botocore.credentials import Credentials

ALGORITHM = "AWS4-HMAC-SHA256"
MAX_HEAD = 64 * 1024
PIECE = 256 * 1024
MAX_SKEW = 15 * 60
# A refused request's body is read and dropped up to this much, so the client reads the refusal
# instead of a reset connection; a longer one is cut off.
MAX_DRAIN = 64 * 1024 * 1024
DRAIN_TIMEOUT = 10
HOP_HEADERS = {"connection", "keep-alive", "proxy-connection", "expect", "te", "upgrade"}
PR_SET_PDEATHSIG = 1
HEX64 = re.compile(r"[0-9a-f]{64}\Z")

REASONS = {400: "Bad Request", 403: "Forbidden", 502: "Bad Gateway"}


class Refusal(Exception):
    def __init__(self, status, code, message, **extra):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message
        self.extra = extra


class Request:
    def __init__(self, method, target, version, headers):
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers  # [(name, value)] in the order received

    def all(self, name):
        return [v for n, v in self.headers if n.lower() == name]

    def get(self, name, default=None):
        values = self.all(name)
        return values[0] if values else default


def parse_head(raw):
    lines = raw.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3 or not parts[2].startswith("HTTP/1."):
        raise Refusal(400, "BadRequest", "malformed request line")
    headers = []
    for line in lines[1:]:
        if not line:
            continue
        name, sep, value = line.partition(":")
        if not sep or not name or name != name.strip():
            raise Refusal(400, "BadRequest", "malformed header")
        headers.append((name, value.strip(" \t")))
    return Request(parts[0], parts[1], parts[2], headers)


def amz_time(text):
    try:
        return calendar.timegm(time.strptime(text, "%Y%m%dT%H%M%SZ"))
    except (TypeError, ValueError):
        return None


class Verifier:
    def __init__(self, region, keys):
        self.region = region
        self.keys = keys  # access key -> secret key

    def check(self, req):
        """The payload hash the body must have ("" when none is checked), or a Refusal."""
        path, _, raw_query = req.target.partition("?")
        pairs = []
        if raw_query:
            for piece in raw_query.split("&"):
                key, _, value = piece.partition("=")
                pairs.append((unquote(key), unquote(value)))
        query = dict(pairs)
        auth = req.get("authorization")
        if "X-Amz-Algorithm" in query:
            if auth is not None:
                raise Refusal(400, "InvalidArgument", "Only one auth mechanism allowed")
            return self._check_query(req, path, pairs, query)
        if auth is not None:
            return self._check_header(req, path, pairs, auth)
        raise Refusal(403, "AccessDenied", "Access Denied")

    def _credentials(self, credential):
        access_key = credential.split("/", 1)[0]
        secret = self.keys.get(access_key)
        if secret is None:
            raise Refusal(403, "InvalidAccessKeyId",
                          "The AWS Access Key Id you provided does not exist in our records.",
                          AWSAccessKeyId=access_key)
        return Credentials(access_key, secret)

    def _request(self, req, path, params, signed_headers):
        headers = HTTPHeaders()
        for name in signed_headers.split(";"):
            for value in req.all(name):
                headers[name] = value
        host = req.get("host", "")
        r = AWSRequest(method=req.method, url="http://" + host + path)
        r.headers = headers
        r.params = params
        return r

    def _compare(self, signer, r, timestamp, given, access_key):
        r.context["timestamp"] = timestamp
        canonical = signer.canonical_request(r)
        to_sign = signer.string_to_sign(r, canonical)
        expected = signer.signature(to_sign, r)
        if not hmac.compare_digest(expected, given):
            raise Refusal(
                403, "SignatureDoesNotMatch",
                "The request signature we calculated does not match the signature you provided. "
                "Check your key and signing method.",
                AWSAccessKeyId=access_key, StringToSign=to_sign, SignatureProvided=given,
                CanonicalRequest=canonical)

    def _check_header(self, req, path, pairs, auth):
        scheme, _, rest = auth.partition(" ")
        if scheme != ALGORITHM:
            raise Refusal(400, "InvalidArgument", "Unsupported Authorization Type")
        fields = {}
        for item in rest.split(","):
            name, _, value = item.strip().partition("=")
            fields[name] = value
        credential = fields.get("Credential", "")
        signed = fields.get("SignedHeaders", "")
        given = fields.get("Signature", "")
        if not credential or not signed or not given:
            raise Refusal(400, "AuthorizationHeaderMalformed",
                          "The authorization header is malformed.")
        creds = self._credentials(credential)
        timestamp = req.get("x-amz-date", "")
        at = amz_time(timestamp)
        if at is None:
            raise Refusal(403, "AccessDenied",
                          "AWS authentication requires a valid Date or x-amz-date header")
        if abs(time.time() - at) > MAX_SKEW:
            raise Refusal(403, "RequestTimeTooSkewed",
                          "The difference between the request time and the current time is too "
                          "large.", RequestTime=timestamp)
        r = self._request(req, path, pairs, signed)
        self._compare(S3SigV4Auth(creds, "s3", self.region), r, timestamp, given,
                      creds.access_key)
        payload = req.get("x-amz-content-sha256", "")
        return payload if HEX64.match(payload) else ""

    def _check_query(self, req, path, pairs, query):
        if query.get("X-Amz-Algorithm") != ALGORITHM:
            raise Refusal(400, "AuthorizationQueryParametersError",
                          "X-Amz-Algorithm only supports \"AWS4-HMAC-SHA256\"")
        needed = ("X-Amz-Credential", "X-Amz-Date", "X-Amz-Expires", "X-Amz-SignedHeaders",
                  "X-Amz-Signature")
        if any(not query.get(k) for k in needed):
            raise Refusal(400, "AuthorizationQueryParametersError",
                          "Query-string authentication version 4 requires the X-Amz-Algorithm, "
                          "X-Amz-Credential, X-Amz-Signature, X-Amz-Date, X-Amz-SignedHeaders, "
                          "and X-Amz-Expires parameters.")
        creds = self._credentials(query["X-Amz-Credential"])
        timestamp = query["X-Amz-Date"]
        at = amz_time(timestamp)
        try:
            expires = int(query["X-Amz-Expires"])
        except ValueError:
            expires = -1
        if at is None or not 0 < expires <= 604800:
            raise Refusal(400, "AuthorizationQueryParametersError",
                          "X-Amz-Date or X-Amz-Expires is not valid")
        now = time.time()
        if now > at + expires:
            raise Refusal(403, "AccessDenied", "Request has expired",
                          X_Amz_Expires=str(expires), Expires=timestamp)
        if at > now + MAX_SKEW:
            raise Refusal(403, "AccessDenied", "Request is not valid yet")
        params = [(k, v) for k, v in pairs if k != "X-Amz-Signature"]
        r = self._request(req, path, params, query["X-Amz-SignedHeaders"])
        self._compare(S3SigV4QueryAuth(creds, "s3", self.region, expires), r, timestamp,
                      query["X-Amz-Signature"], creds.access_key)
        return ""


def error_bytes(req_method, refusal):
    extra = "".join("<%s>%s</%s>" % (k.replace("_", "-"), escape(v), k.replace("_", "-"))
                    for k, v in refusal.extra.items())
    request_id = uuid.uuid4().hex[:16].upper()
    body = ('<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>%s</Code><Message>%s</Message>'
            '%s<RequestId>%s</RequestId></Error>' %
            (refusal.code, escape(refusal.message), extra, request_id)).encode()
    head = ("HTTP/1.1 %d %s\r\nContent-Type: application/xml\r\nContent-Length: %d\r\n"
            "x-amz-request-id: %s\r\nConnection: close\r\n\r\n" %
            (refusal.status, REASONS.get(refusal.status, "Error"), len(body), request_id))
    return head.encode() + (b"" if req_method == "HEAD" else body)


class BodyReader:
    """The request body as it arrives, in pieces, by its framing (length or chunked)."""

    def __init__(self, reader, req):
        self.reader = reader
        self.chunked = "chunked" in (req.get("transfer-encoding") or "").lower()
        length = req.get("content-length")
        try:
            self.left = 0 if self.chunked or length is None else int(length)
        except ValueError:
            raise Refusal(400, "BadRequest", "invalid Content-Length")
        if self.left < 0:
            raise Refusal(400, "BadRequest", "invalid Content-Length")
        self.chunk_left = 0
        self.done = not self.chunked and self.left == 0

    async def piece(self):
        """The next piece of the body; b"" at its end."""
        if self.done:
            return b""
        if not self.chunked:
            data = await self.reader.read(min(self.left, PIECE))
            if not data:
                raise ConnectionError("client closed inside the body")
            self.left -= len(data)
            self.done = self.left == 0
            return data
        if self.chunk_left == 0:
            line = await self.reader.readuntil(b"\r\n")
            size = int(line.split(b";", 1)[0].strip() or b"x", 16)
            if size == 0:
                while (await self.reader.readuntil(b"\r\n")) != b"\r\n":
                    pass  # trailers
                self.done = True
                return b""
            self.chunk_left = size
        data = await self.reader.read(min(self.chunk_left, PIECE))
        if not data:
            raise ConnectionError("client closed inside the body")
        self.chunk_left -= len(data)
        if self.chunk_left == 0:
            await self.reader.readexactly(2)
        return data

    def frame(self, data):
        if not self.chunked:
            return data
        return b"%x\r\n%s\r\n" % (len(data), data) if data else b"0\r\n\r\n"


class Proxy:
    def __init__(self, verifier, upstream):
        self.verifier = verifier
        self.upstream = upstream

    async def handle(self, reader, writer):
        try:
            await self._serve(reader, writer)
        except (ConnectionError, asyncio.IncompleteReadError, asyncio.LimitOverrunError,
                ValueError, OSError):
            pass
        finally:
            writer.close()

    async def _serve(self, reader, writer):
        raw = await reader.readuntil(b"\r\n\r\n")
        req = None
        try:
            req = parse_head(raw[:-4])
            want = self.verifier.check(req)
            body = BodyReader(reader, req)
        except Refusal as refusal:
            await self._refuse(reader, writer, req, refusal)
            return
        up_reader, up_writer = await asyncio.open_connection(*self.upstream)
        try:
            head = ["%s %s %s" % (req.method, req.target, req.version)]
            head += ["%s: %s" % (n, v) for n, v in req.headers if n.lower() not in HOP_HEADERS]
            head.append("Connection: close")
            up_writer.write(("\r\n".join(head) + "\r\n\r\n").encode("latin-1"))
            if (req.get("expect") or "").lower() == "100-continue" and not body.done:
                writer.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            digest = hashlib.sha256() if want else None
            held = None  # the last piece read, sent once the next one (or the hash) allows
            while True:
                data = await body.piece()
                if not data:
                    break
                if digest:
                    digest.update(data)
                if held is not None:
                    up_writer.write(body.frame(held))
                    await up_writer.drain()
                held = data
            if digest and digest.hexdigest() != want:
                up_writer.transport.abort()
                await self._drop_partial(req)
                await self._refuse(reader, writer, req, Refusal(
                    400, "XAmzContentSHA256Mismatch",
                    "The provided 'x-amz-content-sha256' header does not match what was "
                    "computed.", ClientComputedContentSHA256=want,
                    S3ComputedContentSHA256=digest.hexdigest()))
                return
            if held is not None:
                up_writer.write(body.frame(held))
            if body.chunked:
                up_writer.write(body.frame(b""))
            await up_writer.drain()
            while True:
                data = await up_reader.read(PIECE)
                if not data:
                    break
                writer.write(data)
                await writer.drain()
        finally:
            up_writer.close()

    async def _drop_partial(self, req):
        """Removes what the S3 server kept of a PUT cut off before its end (it stores what
        arrived). An object the key held before is lost with it, where a real store keeps it."""
        path, _, query = req.target.partition("?")
        if req.method != "PUT" or query:
            return
        await asyncio.sleep(0.05)  # let the server see the cut first
        try:
            up_reader, up_writer = await asyncio.open_connection(*self.upstream)
            up_writer.write(("DELETE %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" %
                             (path, req.get("host", ""))).encode("latin-1"))
            await up_writer.drain()
            await asyncio.wait_for(up_reader.read(), DRAIN_TIMEOUT)
            up_writer.close()
        except (OSError, asyncio.TimeoutError):
            pass

    async def _refuse(self, reader, writer, req, refusal):
        writer.write(error_bytes(req.method if req else "GET", refusal))
        await writer.drain()
        if req is None or (req.get("expect") or "").lower() == "100-continue":
            return
        # Read what is left of the body so that the client sees the refusal, not a reset.
        try:
            body = BodyReader(reader, req)
            if not body.chunked and body.left > MAX_DRAIN:
                return
            async def drain():
                dropped = 0
                while dropped <= MAX_DRAIN:
                    data = await body.piece()
                    if not data:
                        return
                    dropped += len(data)
            await asyncio.wait_for(drain(), DRAIN_TIMEOUT)
        except (Refusal, asyncio.TimeoutError, ValueError):
            pass


def address(text):
    host, _, port = text.rpartition(":")
    return host or "127.0.0.1", int(port)


async def serve(sock, proxy):
    server = await asyncio.start_server(proxy.handle, sock=sock, limit=MAX_HEAD)
    async with server:
        await server.serve_forever()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--listen", required=True, help="host:port to listen on (port 0: any free)")
    ap.add_argument("--upstream", required=True, help="host:port of the S3 server")
    ap.add_argument("--region", default="us-east-1")
    ap.add_argument("--workers", type=int, default=1, help="processes sharing the port")
    args = ap.parse_args()
    keys = {os.environ.get("ORVELLA_S3_ACCESS_KEY") or "S3RVER":
            os.environ.get("ORVELLA_S3_SECRET_KEY") or "S3RVER"}
    proxy = Proxy(Verifier(args.region, keys), address(args.upstream))

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(address(args.listen))
    sock.listen(1024)
    sock.setblocking(False)
    print("listening on %d" % sock.getsockname()[1], flush=True)

    children = []
    for _ in range(max(1, args.workers) - 1):
        pid = os.fork()
        if pid == 0:
            children = None
            # A worker ends with the process that started it.
            ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
            break
        children.append(pid)

    def stop(*_):
        for pid in children or []:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        asyncio.run(serve(sock, proxy))
    except KeyboardInterrupt:
        stop()


if __name__ == "__main__":
    sys.exit(main())
