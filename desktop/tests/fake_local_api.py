#!/usr/bin/env python3
"""A stand-in for the server's loopback local API (/api/v1/local) in front of a real
orvella-server, for the desktop shell's whole-window tests while the server does not serve that
API itself. Every other request goes to the server unchanged.

  fake_local_api.py --listen PORT --backend PORT --db URL --state FILE

- GET /api/v1/local/overview: the school overview from the server's database (terminals in id
  order, "online" by a last contact at most 120 s old, no push hub: "ws" false, "ws_connected" 0,
  "ws_by_lab" []), "setup_done" from the setting setup_completed.
- GET/PUT /api/v1/local/upper-link, POST .../register, POST .../probe: the upper link kept in
  memory (and written to FILE as JSON for the tests to read); the probe sends GET <address>/health
  with a 3 s limit; a registration asks the upper node's /health and, when it answers 200, holds a
  school code and a sync token (the upper node's registration endpoint is not served yet).
Loopback callers only (403 otherwise), as the local API."""
import argparse
import json
import subprocess
import threading
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

p = argparse.ArgumentParser()
p.add_argument("--listen", type=int, required=True)
p.add_argument("--backend", type=int, required=True)
p.add_argument("--db", required=True)
p.add_argument("--state", required=True)
args = p.parse_args()

lock = threading.Lock()
link = {"upper_url": "", "join_code": "", "school_code": "", "sync_token": "", "enabled": False,
        "registrations": []}

OVERVIEW_SQL = """
SELECT coalesce(json_agg(x ORDER BY x.id), '[]') FROM (
  SELECT d.id, d.device_id, d.device_name, coalesce(nullif(d.seat_no, ''), s.seat_no, '') AS seat_no,
         coalesce(l.name, '') AS lab_name, d.status,
         (d.last_seen_at IS NOT NULL AND d.last_seen_at > now() - interval '120 seconds') AS online,
         to_char(d.last_seen_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"') AS last_seen_at,
         d.app_version
  FROM client_devices d LEFT JOIN seats s ON s.id = d.seat_id LEFT JOIN labs l ON l.id = s.lab_id) x
"""


def psql(sql):
    out = subprocess.run(["psql", args.db, "-Atqc", sql], capture_output=True, text=True, timeout=10)
    if out.returncode != 0:
        raise RuntimeError(out.stderr.strip())
    return out.stdout.strip()


def save_state():
    with open(args.state + ".tmp", "w") as f:
        json.dump(link, f)
    import os
    os.replace(args.state + ".tmp", args.state)


def link_reply():
    return {"upper_url": link["upper_url"], "join_code": link["join_code"],
            "school_code": link["school_code"],
            "sync_token_ready": bool(link["sync_token"] and link["school_code"]),
            "enabled": bool(link["enabled"] and link["upper_url"] and link["school_code"] and link["sync_token"])}


def health(address):
    try:
        with urllib.request.urlopen(address + "/health", timeout=3) as r:
            r.read()
            return r.status, None
    except urllib.error.HTTPError as e:
        e.read()
        return e.code, None
    except Exception as e:  # no answer
        return 0, str(getattr(e, "reason", e))


class Front(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def reply(self, status, obj):
        body = json.dumps(obj, ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body_json(self):
        n = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(n) if n else b""
        try:
            return json.loads(raw) if raw else {}, None
        except ValueError as e:
            return None, str(e)

    def local(self):
        if self.client_address[0] not in ("127.0.0.1", "::1"):
            self.reply(403, {"ok": False, "error": "loopback_only"} if self.path.endswith("/overview")
                       else {"error": "loopback_only"})
            return
        path = self.path.split("?")[0]
        if path == "/api/v1/local/overview" and self.command == "GET":
            setup = psql("SELECT value FROM system_config WHERE key = 'setup_completed'") == "true"
            devices = []
            for d in json.loads(psql(OVERVIEW_SQL) or "[]"):
                item = {"id": d["id"], "device_id": d["device_id"], "device_name": d["device_name"]}
                if d["seat_no"]:
                    item["seat_no"] = d["seat_no"]
                if d["lab_name"]:
                    item["lab_name"] = d["lab_name"]
                item.update({"status": d["status"], "online": d["online"], "ws": False})
                if d["last_seen_at"]:
                    item["last_seen_at"] = d["last_seen_at"]
                if d["app_version"]:
                    item["app_version"] = d["app_version"]
                devices.append(item)
            self.reply(200, {"ok": True, "mode": "school", "setup_done": setup,
                             "device_count": len(devices),
                             "online_count": sum(1 for d in devices if d["online"]),
                             "active_count": sum(1 for d in devices if d["status"] == "active"),
                             "ws_connected": 0, "ws_by_lab": [], "devices": devices})
            return
        if not path.startswith("/api/v1/local/upper-link"):
            self.reply(404, {"error": "not found"})
            return
        with lock:
            if path == "/api/v1/local/upper-link" and self.command == "GET":
                self.reply(200, link_reply())
            elif path == "/api/v1/local/upper-link" and self.command == "PUT":
                b, err = self.body_json()
                if err:
                    self.reply(400, {"error": err})
                    return
                url = str(b.get("upper_url") or "").strip()
                if not url:
                    self.reply(400, {"error": "upper_url required"})
                    return
                link["upper_url"] = url
                link["join_code"] = str(b.get("join_code") or "").strip()
                if isinstance(b.get("enabled"), bool):
                    link["enabled"] = b["enabled"]
                save_state()
                self.reply(200, link_reply())
            elif path == "/api/v1/local/upper-link/register" and self.command == "POST":
                b, _ = self.body_json()
                b = b or {}
                url = str(b.get("upper_url") or "").strip() or link["upper_url"].strip()
                if not url:
                    self.reply(400, {"error": "请先填写上级地址"})
                    return
                link["upper_url"] = url
                link["join_code"] = str(b.get("join_code") or "").strip() or link["join_code"]
                link["enabled"] = True
                status, err = health(url.rstrip("/"))
                if status != 200:
                    save_state()
                    self.reply(502, {"error": err or "upper node answered %d" % status})
                    return
                link["school_code"] = link["school_code"] or "S%04d" % (len(link["registrations"]) + 1)
                link["sync_token"] = "token-" + link["school_code"]
                link["registrations"].append({"upper_url": url, "join_code": link["join_code"]})
                save_state()
                self.reply(200, link_reply())
            elif path == "/api/v1/local/upper-link/probe" and self.command == "POST":
                b, _ = self.body_json()
                b = b or {}
                url = (str(b.get("upper_url") or "").strip().rstrip("/")
                       or link["upper_url"].strip().rstrip("/"))
                if not url:
                    self.reply(400, {"ok": False, "error": "upper_url required"})
                    return
                status, err = health(url)
                if status == 0:
                    self.reply(200, {"ok": False, "upper_url": url, "error": err})
                else:
                    self.reply(200, {"ok": status == 200, "upper_url": url, "status": status})
            else:
                self.reply(404, {"error": "not found"})

    def forward(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n) if n else None
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (args.backend, self.path), data=body,
                                     method=self.command)
        for k, v in self.headers.items():
            if k.lower() not in ("host", "connection", "content-length", "accept-encoding"):
                req.add_header(k, v)
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                status, headers, data = r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            status, headers, data = e.code, e.headers, e.read()
        except Exception:
            self.reply(502, {"error": "backend unavailable"})
            return
        self.send_response(status)
        for k, v in headers.items():
            if k.lower() not in ("connection", "content-length", "transfer-encoding", "date", "server"):
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def handle_any(self):
        if self.path.startswith("/api/v1/local/") or self.path == "/api/v1/local":
            try:
                self.local()
            except Exception as e:
                self.reply(500, {"error": str(e)})
        else:
            self.forward()

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = handle_any


save_state()
ThreadingHTTPServer(("127.0.0.1", args.listen), Front).serve_forever()
