# A feedback server for the e2e tests: 127.0.0.1 only, on a free port written to PORTFILE;
# answers the statuses given, one per request (the last one repeats), records each request
# as one JSON line in LOG, reads at most 1 MiB of body, and stops by itself after a minute.
#   python3 feedback-server.py PORTFILE LOG 201 200
import http.server, json, sys, threading

port_file, log, statuses = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]] or [200]
answered = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global answered
        length = min(int(self.headers.get("Content-Length", "0")), 1 << 20)
        body = self.rfile.read(length).decode("utf-8", "replace")
        with open(log, "a") as out:
            out.write(json.dumps({"path": self.path, "contentType": self.headers.get("Content-Type"),
                                  "body": body}) + "\n")
        status = statuses[min(answered, len(statuses) - 1)]
        answered += 1
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
server.timeout = 1
with open(port_file, "w") as f:
    f.write(str(server.server_address[1]))
threading.Timer(60, server.shutdown).start()
server.serve_forever()
