#!/usr/bin/env python3
"""Many small objects in a bucket of the object store, for the system monitor benchmark of
bench/run.sh (its bucket figures list every object of every configured bucket).

  bucket_objects.py put --endpoint 127.0.0.1:9010 --access-key K --secret-key S \\
                        --bucket bench-monitor --first 0 --count 20000 [--size 1024]
  bucket_objects.py delete --endpoint ... --bucket bench-monitor --first 0 --count 20000 [--bucket-too]
  bucket_objects.py list --endpoint ... --bucket bench-monitor [--rounds 3]

Object i is "objects/<i / 100, three digits>/<i, six digits>.bin" of SIZE bytes (folders of 100:
the test object store removes an object's emptied folders, reading the folder at each delete).
put makes the bucket when it is missing and stores the objects first .. first + count - 1, 16 at
a time, each signed with AWS Signature V4 (stream_readers.s3_request); delete removes them (and
with --bucket-too the bucket, then empty); list lists the whole bucket ROUNDS times as the
server's monitor does (no prefix, 1,000 a page), one listing after the other.
Ends with one line: OBJECTS action=put|delete count=N seconds=N failed=N, or for list
OBJECTS action=list count=N bytes=N fastest_ms=N median_ms=N
"""
import argparse
import os
import re
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from urllib.parse import quote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stream_readers import s3_request  # noqa: E402


def key(i):
    return f"objects/{i // 100:03d}/{i:06d}.bin"


def list_page(a, token):
    """One signed page of the older listing (ListObjects from a marker: the test object store fails
    the newer call's continued pages, and the server's client then goes on with this one):
    (keys, bytes, the next marker or None)."""
    query = {"max-keys": "1000", "prefix": ""}
    if token:
        query["marker"] = token
    qs = "&".join(f"{quote(k, safe='-_.~')}={quote(v, safe='-_.~')}" for k, v in sorted(query.items()))
    status, raw = s3_request(a, "GET", f"/{a.bucket}", query=qs)
    text = raw.decode()
    if status != 200:
        sys.exit(f"list {a.bucket}: {status} {text[:200]!r}")
    sizes = [int(x) for x in re.findall(r"<Size>(\d+)</Size>", text)]
    keys = re.findall(r"<Key>([^<]*)</Key>", text)
    truncated = "<IsTruncated>true</IsTruncated>" in text
    return len(keys), sum(sizes), (keys[-1] if truncated and keys else None)


def list_all(a):
    times, count, total = [], 0, 0
    for _ in range(a.rounds):
        t0, count, total, token = time.monotonic(), 0, 0, None
        while True:
            n, b, token = list_page(a, token)
            count, total = count + n, total + b
            if not token:
                break
        times.append(time.monotonic() - t0)
    times.sort()
    print(f"OBJECTS action=list count={count} bytes={total} fastest_ms={times[0] * 1000:.1f} "
          f"median_ms={times[len(times) // 2] * 1000:.1f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("action", choices=["put", "delete", "list"])
    ap.add_argument("--endpoint", required=True)
    ap.add_argument("--access-key", required=True)
    ap.add_argument("--secret-key", required=True)
    ap.add_argument("--region", default="us-east-1")
    ap.add_argument("--bucket", required=True)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--count", type=int, default=0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--size", type=int, default=1024)
    ap.add_argument("--bucket-too", action="store_true")
    a = ap.parse_args()
    if a.action == "list":
        return list_all(a)

    t0 = time.monotonic()
    body = (bytes(range(256)) * (a.size // 256 + 1))[:a.size]
    if a.action == "put":
        status, text = s3_request(a, "PUT", f"/{a.bucket}")  # a bucket that exists answers 409
        if status not in (200, 409):
            sys.exit(f"make bucket {a.bucket}: {status} {text[:200]!r}")

    def one(i):
        for _ in range(3):
            try:
                if a.action == "put":
                    status, _ = s3_request(a, "PUT", f"/{a.bucket}/{key(i)}", body)
                    if status == 200:
                        return True
                else:
                    status, _ = s3_request(a, "DELETE", f"/{a.bucket}/{key(i)}")
                    if status in (200, 204, 404):
                        return True
            except OSError:
                pass
        return False

    with ThreadPoolExecutor(16) as pool:
        failed = sum(1 for ok in pool.map(one, range(a.first, a.first + a.count)) if not ok)
    if a.action == "delete" and a.bucket_too and failed == 0:
        s3_request(a, "DELETE", f"/{a.bucket}")
    print(f"OBJECTS action={a.action} count={a.count} seconds={time.monotonic() - t0:.1f} failed={failed}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
