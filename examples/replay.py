#!/usr/bin/env python3
"""Replays sessions of examples/ against the host and compares what it prints.

usage: examples/replay.py [--host PATH] [NAME ...]

Replays each named session (all of them when none is named) the way the examples test does:
it serves any NAME.dmg as 1,000 bytes from a loopback HTTP server, gives the host a fresh
Downloads folder, fills {{PORT}}, {{DOWNLOADS}} and {{BUNDLE}} in, and keeps the host's input
open until as many lines as expected have arrived. The host's lines go to standard output as it
printed them; whether they are the expected ones, and where not, goes to standard error. Exit
status 0 when every session printed its expected output.

--host: the host binary (default: build/release/tessavore-host of this tree). The bundle is
the one that host finds by itself: Tessavore.app beside it, else the installed one.
"""
import argparse
import http.server
import os
import queue
import subprocess
import sys
import tempfile
import threading

EXAMPLES = os.path.dirname(os.path.abspath(__file__))
# A guard against a host that stops answering, not a measure of speed.
SAFETY_LIMIT_SECONDS = 120
# What the host is served for any NAME.dmg: small enough to arrive as one chunk, so that it
# gives one progress event.
DISK_IMAGE = b"d" * 1000


class DiskImages(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if not self.path.endswith(".dmg") or "/" in self.path[1:]:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(DISK_IMAGE)))
        self.end_headers()
        self.wfile.write(DISK_IMAGE)

    def log_message(self, *args):
        pass  # the host's lines are the only output


def bundle_of(host):
    folder = os.path.dirname(os.path.realpath(host))
    beside = os.path.join(folder, "Tessavore.app")
    if os.path.isdir(beside):
        return beside
    return os.path.normpath(os.path.join(folder, "..", "share", "tessavore", "Tessavore.app"))


def read_lines(name, kind):
    with open(os.path.join(EXAMPLES, "%s.%s.jsonl" % (name, kind)), encoding="utf-8") as file:
        return file.read().splitlines()


def fill(line, values):
    for placeholder, value in values.items():
        line = line.replace(placeholder, value)
    return line


def replay(host, name, port):
    with tempfile.TemporaryDirectory() as downloads:
        values = {"{{PORT}}": str(port), "{{DOWNLOADS}}": downloads, "{{BUNDLE}}": bundle_of(host)}
        expected = [fill(line, values) for line in read_lines(name, "output")]
        env = dict(os.environ, XDG_DOWNLOAD_DIR=downloads)
        proc = subprocess.Popen([host, "--opener", "none"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, env=env, text=True, encoding="utf-8")
        lines = queue.Queue()

        def read():
            for line in proc.stdout:
                lines.put(line.rstrip("\n"))

        reader = threading.Thread(target=read)
        reader.start()
        for line in read_lines(name, "input"):
            proc.stdin.write(fill(line, values) + "\n")
        proc.stdin.flush()
        # The end of input would end the host at once, cancelling a download still running.
        printed = []
        try:
            while len(printed) < len(expected):
                printed.append(lines.get(timeout=SAFETY_LIMIT_SECONDS))
        except queue.Empty:
            print("%s: no line for %d s; stopped waiting" % (name, SAFETY_LIMIT_SECONDS),
                  file=sys.stderr)
        proc.stdin.close()
        proc.wait()
        reader.join()
        while not lines.empty():
            printed.append(lines.get())
    for line in printed:
        print(line)
    if printed == expected and proc.returncode == 0:
        print("%s: as expected" % name, file=sys.stderr)
        return True
    print("%s: not as expected (exit status %d)" % (name, proc.returncode), file=sys.stderr)
    for number in range(max(len(printed), len(expected))):
        got = printed[number] if number < len(printed) else "(nothing)"
        wanted = expected[number] if number < len(expected) else "(nothing)"
        if got != wanted:
            print("  line %d: printed  %s\n          expected %s" % (number + 1, got, wanted),
                  file=sys.stderr)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default=os.path.join(EXAMPLES, "..", "build", "release",
                                                       "tessavore-host"))
    parser.add_argument("names", nargs="*", metavar="NAME")
    arguments = parser.parse_args()
    sessions = sorted(file[:-len(".input.jsonl")] for file in os.listdir(EXAMPLES)
                      if file.endswith(".input.jsonl"))
    for name in arguments.names:
        if name not in sessions:
            parser.error("no session %s; the sessions: %s" % (name, ", ".join(sessions)))
    if not os.access(arguments.host, os.X_OK):
        parser.error("no host binary at %s (build it, or name it with --host)" % arguments.host)
    names = arguments.names or sessions
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), DiskImages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        results = [replay(arguments.host, name, server.server_address[1]) for name in names]
    finally:
        server.shutdown()
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
