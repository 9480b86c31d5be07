#!/usr/bin/python3
"""HTTPS server on 127.0.0.1 for the web-request tests.

Answers GET /NAME from files in ROOT: NAME.statuses (one status per request, the last one
repeats; default 200), NAME.body (the reply body; empty when missing). Every request is logged
to ROOT/requests.log as "<monotonic seconds> <path with query>". Prints its port, then serves
until its standard input closes.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time


def make_handler(root):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            with open(os.path.join(root, "requests.log"), "a") as log:
                log.write("%.6f %s\n" % (time.monotonic(), self.path))
            name = self.path.split("?", 1)[0].strip("/").replace("/", "_") or "index"
            status = 200
            statuses = os.path.join(root, name + ".statuses")
            if os.path.exists(statuses):
                with open(statuses) as f:
                    lines = [l.strip() for l in f if l.strip()]
                if lines:
                    status = int(lines[0])
                    if len(lines) > 1:
                        with open(statuses, "w") as f:
                            f.write("\n".join(lines[1:]) + "\n")
            body = b""
            body_file = os.path.join(root, name + ".body")
            if os.path.exists(body_file):
                with open(body_file, "rb") as f:
                    body = f.read()
            self.send_response(status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.root))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # The test holds our standard input open; its end (the test process gone) ends us too.
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
