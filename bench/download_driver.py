#!/usr/bin/env python3
"""Drives the host's console through one download and reports its time and peak memory.

usage: download_driver.py HOST_BINARY URL DOWNLOADS_DIR [--listen]
Prints one JSON line: seconds (call sent to resolve), bytes, progress events, VmHWM in KiB.
"""
import json
import os
import subprocess
import sys
import time


def main():
    host, url, downloads = sys.argv[1:4]
    listen = "--listen" in sys.argv[4:]
    env = dict(os.environ, XDG_DOWNLOAD_DIR=downloads)
    proc = subprocess.Popen([host], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                            text=True, bufsize=1)

    def send(line):
        proc.stdin.write(json.dumps(line) + "\n")
        proc.stdin.flush()

    if listen:
        send({"op": "call", "id": 1, "module": "TVAppUpdate", "method": "addListener",
              "args": ["TVAppUpdateProgress"]})
    start = time.perf_counter()
    send({"op": "call", "id": 2, "module": "TVAppUpdate", "method": "downloadAndOpenDmg",
          "args": [url, "bench"]})
    progress = 0
    settled = None
    for text in proc.stdout:
        line = json.loads(text)
        if line.get("event") == "script" and line.get("name") == "TVAppUpdateProgress":
            progress += 1
        elif line.get("event") in ("resolve", "reject") and line.get("id") == 2:
            settled = line
            break
    seconds = time.perf_counter() - start
    with open(f"/proc/{proc.pid}/status") as status:
        hwm = next(int(l.split()[1]) for l in status if l.startswith("VmHWM:"))
    proc.stdin.close()
    proc.wait()
    if settled is None or settled["event"] != "resolve":
        print(json.dumps({"error": settled}), flush=True)
        sys.exit(1)
    size = os.path.getsize(settled["value"]["path"])
    print(json.dumps({"seconds": seconds, "bytes": size, "progress": progress, "vmhwm_kib": hwm}))


if __name__ == "__main__":
    main()
