"""A stand-in backup service on loopback for the benchmarks.

GET  /api/v1/info                 client information
POST /api/v1/backups              starts task T<n>
GET  /api/v1/tasks/<id>/status    "Active" `active` times, then "Completed"
GET  /api/v1/tasks/<id>/result    no error

Any GET path in `replies` is answered with its (status, body) instead; so is a POST path
keyed ("POST", path).
The arrival time of every status request is kept per task, for the poll figures.
Run alone (python3 fakesvc.py [ACTIVE]) it prints its port and serves until interrupted.
"""

import http.server
import itertools
import json
import sys
import threading
import time

INFO = json.dumps({"Version": "8.4.1", "BrandId": "bench", "Java": {"Version": "17.0.2"}}).encode()


class FakeService:
    def __init__(self, active=50, replies=None):
        self.active = active
        self.replies = replies if replies is not None else {}
        self.status_times = {}  # task id -> monotonic arrival times
        self._lock = threading.Lock()
        self._ids = itertools.count(1)
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _reply(self, status, body):
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                arrived = time.monotonic()
                parts = self.path.strip("/").split("/")
                if self.path in service.replies:
                    self._reply(*service.replies[self.path])
                elif self.path == "/api/v1/info":
                    self._reply(200, INFO)
                elif len(parts) == 5 and parts[:3] == ["api", "v1", "tasks"] and parts[4] == "status":
                    self._reply(200, service._status(parts[3], arrived))
                elif len(parts) == 5 and parts[:3] == ["api", "v1", "tasks"] and parts[4] == "result":
                    self._reply(200, b"{}")
                else:
                    self._reply(404, b"{}")

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                self.rfile.read(length)
                if ("POST", self.path) in service.replies:
                    self._reply(*service.replies[("POST", self.path)])
                elif self.path == "/api/v1/backups":
                    self._reply(201, ("T%d" % next(service._ids)).encode())
                else:
                    self._reply(404, b"{}")

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def _status(self, task, arrived):
        with self._lock:
            times = self.status_times.setdefault(task, [])
            times.append(arrived)
            seen = len(times)
        if seen <= self.active:
            return json.dumps({"type": "Active", "Value": {"StatusString": "Backing up"}}).encode()
        return b'{"type":"Completed"}'

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()


if __name__ == "__main__":
    with FakeService(int(sys.argv[1]) if len(sys.argv) > 1 else 50) as svc:
        print(svc.port, flush=True)
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass
