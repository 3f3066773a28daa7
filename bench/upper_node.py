#!/usr/bin/env python3
"""The upper node's benchmark of bench/run.sh (18): what child nodes send an upper node.

  upper_node.py envelope --type session --submissions 40 [--event ID] [--session N]
      prints a push envelope of "session.finished" (each submission with two files) or, with
      --type summary, of "node.ops.summary"; "@N@" in --event and --session is left for
      paced_load.py to fill per request
  upper_node.py upload --url URL --code CODE --token TOKEN --session N --bytes SIZE --pid PID
      streams a recording of SIZE bytes (generated, never held whole) to POST
      /api/v1/sync/recordings/push while it samples the server's resident memory (VmRSS of PID)
      every 10 ms; prints
      UPLOAD status=N seconds=S rss_before_kb=N rss_peak_kb=N rss_after_kb=N
"""
import argparse
import http.client
import json
import sys
import threading
import time
from urllib.parse import urlparse


def envelope(a):
    if a.type == "summary":
        payload = {"node_code": "@DEVICE@", "node_kind": "school", "node_level": "school",
                   "node_name": "Bench School", "generated_at": "2026-03-01T08:00:00Z",
                   "synced_session_count": 120, "exam_task_count": 3, "submission_count": 4800,
                   "lab_terminals_active": 40, "lab_terminals_total": 50}
        return {"protocol_version": "1.0", "event_id": a.event, "event_type": "node.ops.summary",
                "sent_at": "2026-03-01T08:00:00Z", "payload": payload}
    subs = []
    for i in range(1, a.submissions + 1):
        files = [{"external_file_id": i * 10 + k, "file_role": role, "md5": "0" * 32,
                  "size_bytes": 200000, "content_type": ctype, "bucket": "uploads",
                  "object_key": f"sessions/1/devices/d{i}/{role}.bin"}
                 for k, (role, ctype) in enumerate((("photo", "image/jpeg"), ("video_main", "video/mp4")))]
        subs.append({"external_id": i, "device_id": f"dev-{i:03d}", "seat_no": f"{i:02d}",
                     "status": "submitted", "submitted_at": "2026-03-01T08:40:00Z", "score": 80,
                     "review_comment": "good", "rubric_scores": {"op": 4, "record": 5},
                     "reviewed_at": "2026-03-01T09:00:00Z", "files": files})
    payload = {"external_session_id": "@SESSION@", "session_type": "lesson", "title": "Bench lesson",
               "experiment_name": "单摆", "lab_name": "物理一室", "grade": "八年级", "class_name": "1班",
               "subject": "physics", "teacher_name": "王老师", "status": "finished",
               "duration_minutes": 45, "total_seats": a.submissions, "submitted": a.submissions,
               "started_at": "2026-03-01T08:00:00Z", "ended_at": "2026-03-01T08:45:00Z",
               "submissions": subs}
    text = json.dumps({"protocol_version": "1.0", "event_id": a.event,
                       "event_type": "session.finished", "sent_at": "2026-03-01T08:46:00Z",
                       "payload": payload}, ensure_ascii=False)
    # The session's number stays a JSON number, also where paced_load.py fills it in.
    return text.replace('"@SESSION@"', a.session)


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def rss_while(pid, work):
    """Runs work() while sampling the resident memory of pid every 10 ms; returns work's result
    and the memory (kB) before, at its peak and after."""
    before = rss_kb(pid)
    peak = [before]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], rss_kb(pid))
            time.sleep(0.01)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        result = work()
    finally:
        done.set()
        sampler.join()
    return result, before, peak[0], rss_kb(pid)


def upload(a):
    (status, seconds), before, peak, after = rss_while(a.pid, lambda: push_recording(a))
    print(f"UPLOAD status={status} seconds={seconds:.1f} rss_before_kb={before} "
          f"rss_peak_kb={peak} rss_after_kb={after}")


def push_recording(a):
    u = urlparse(a.url)
    meta = {"external_session_id": int(a.session), "external_recording_id": 1, "seat_no": "01",
            "role": "top", "size_bytes": a.bytes, "content_type": "video/mp4"}
    chunk = b"\x17" * (1 << 20)

    def body():
        left = a.bytes
        while left > 0:
            n = min(left, len(chunk))
            yield chunk[:n]
            left -= n

    t0 = time.monotonic()
    conn = http.client.HTTPConnection(u.hostname, u.port, timeout=600)
    conn.putrequest("POST", "/api/v1/sync/recordings/push")
    for name, value in (("Authorization", f"Bearer {a.token}"), ("X-School-Code", a.code),
                        ("X-Sync-Metadata", json.dumps(meta)),
                        ("Content-Type", "application/octet-stream"),
                        ("Content-Length", str(a.bytes))):
        conn.putheader(name, value)
    conn.endheaders()
    for piece in body():
        conn.send(piece)
    reply = conn.getresponse()
    reply.read()
    return reply.status, time.monotonic() - t0


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    e = sub.add_parser("envelope")
    e.add_argument("--type", choices=["session", "summary"], default="session")
    e.add_argument("--submissions", type=int, default=40)
    e.add_argument("--event", default="ev-@N@")
    e.add_argument("--session", default="@N@")
    u = sub.add_parser("upload")
    u.add_argument("--url", required=True)
    u.add_argument("--code", required=True)
    u.add_argument("--token", required=True)
    u.add_argument("--session", required=True)
    u.add_argument("--bytes", type=int, required=True)
    u.add_argument("--pid", type=int, required=True)
    a = ap.parse_args()
    if a.cmd == "envelope":
        out = envelope(a)
        sys.stdout.write(out if isinstance(out, str) else json.dumps(out, ensure_ascii=False))
    else:
        upload(a)


if __name__ == "__main__":
    main()
