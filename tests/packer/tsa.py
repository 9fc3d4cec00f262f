#!/usr/bin/env python3
"""A local RFC 3161 timestamp authority for the release test: `openssl ts -reply` behind an
HTTP server on 127.0.0.1 only, for a machine without internet.

    python3 tsa.py CONFIG PORTFILE SECONDS

It listens on a free port of the loopback address, writes the port to PORTFILE once it
listens, answers each POST of a timestamp query with openssl's reply (made with the [tsa]
section of CONFIG), and ends by itself after SECONDS, so that a test that dies cannot leave
it running.
"""
import http.server
import os
import subprocess
import sys
import tempfile
import threading

config, port_file, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])


class TimestampHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(length)
        with tempfile.TemporaryDirectory() as work:
            query_path = os.path.join(work, "query.tsq")
            reply_path = os.path.join(work, "reply.tsr")
            with open(query_path, "wb") as f:
                f.write(query)
            made = subprocess.run(
                ["openssl", "ts", "-reply", "-config", config, "-queryfile", query_path,
                 "-out", reply_path],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
            if made.returncode != 0:
                sys.stderr.write(made.stderr.decode(errors="replace"))
                self.send_error(500, "openssl ts -reply failed")
                return
            with open(reply_path, "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, format, *args):
        sys.stderr.write("tsa: " + (format % args) + "\n")


server = http.server.HTTPServer(("127.0.0.1", 0), TimestampHandler)
timer = threading.Timer(seconds, server.shutdown)
timer.daemon = True
timer.start()
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".part", port_file)
server.serve_forever()
