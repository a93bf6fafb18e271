#!/usr/bin/env python3
"""One download through the host's console, or with the curl command, with its time and cost.

usage: download_driver.py host HOST_BINARY URL DOWNLOADS_DIR [--listen]
       download_driver.py curl URL DOWNLOADS_DIR
Prints one JSON line: seconds (for the host: call sent to resolve; for curl: the whole run),
cpu_seconds (user and system time of the process), bytes, progress events and, for the host,
VmHWM in KiB. The host runs with --opener none, so that no downloaded file is opened.
"""
import json
import os
import subprocess
import sys
import time


def cpu_of(pid):
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("exit status %d" % os.waitstatus_to_exitcode(status))
    return usage.ru_utime + usage.ru_stime


def curl(url, downloads):
    target = os.path.join(downloads, "curl.bin")
    start = time.perf_counter()
    proc = subprocess.Popen(["curl", "-sS", "-o", target, url])
    cpu = cpu_of(proc.pid)
    seconds = time.perf_counter() - start
    size = os.path.getsize(target)
    os.remove(target)
    print(json.dumps({"seconds": seconds, "cpu_seconds": cpu, "bytes": size}))


def host(binary, url, downloads, listen):
    env = dict(os.environ, XDG_DOWNLOAD_DIR=downloads)
    proc = subprocess.Popen([binary, "--opener", "none"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, env=env, text=True, bufsize=1)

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
    proc.stdout.read()
    cpu = cpu_of(proc.pid)
    if settled is None or settled["event"] != "resolve":
        print(json.dumps({"error": settled}), flush=True)
        sys.exit(1)
    path = settled["value"]["path"]
    size = os.path.getsize(path)
    os.remove(path)
    print(json.dumps({"seconds": seconds, "cpu_seconds": cpu, "bytes": size,
                      "progress": progress, "vmhwm_kib": hwm}))


def main():
    if sys.argv[1] == "curl":
        curl(*sys.argv[2:4])
    else:
        host(sys.argv[2], sys.argv[3], sys.argv[4], "--listen" in sys.argv[5:])


if __name__ == "__main__":
    main()
