#!/usr/bin/env python3
"""The console against its floor: each call kind, driven from a file of N lines.

usage: console_ratio.py HOST FLOOR PROBE [--runs R] [--counts 10000,100000] [--kinds a,b]
                        [--latency-lines L]

For every kind and line count it writes one input file, then runs the host (standard input
from the file, output to /dev/null) and the floor on that file alternately, R times each,
and reports the medians of wall time, the ratio host/floor, lines per second, the peak
resident memory of each, and the cost per line at the largest count against the smallest
(1.00 is linear). Then, for the kinds that settle inside the method, the p50 round trip of
one line at a time (bench_latency_probe), host against floor. Before timing, each host input
is run once through a pipe and its replies are checked, so that a figure never stands for a
run that answered errors.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

WATCH_READY = [
    {"op": "watch.set", "supported": True, "paired": True, "reachable": True,
     "appInstalled": True},
    # The module takes the session on its first call; activation completes on the watch queue.
    {"op": "call", "id": "ready", "module": "WearableBridgeModule",
     "method": "isWatchReachable"},
    {"op": "sync"},
]


def call(i, module, method, args=None):
    line = {"op": "call", "id": i, "module": module, "method": method}
    if args is not None:
        line["args"] = args
    return line


# name: (set-up lines, line i, closing lines, replies per line, settles in the method)
KINDS = {
    "getDistributionChannel": (
        [], lambda i: call(i, "PlatformModule", "getDistributionChannel"), [], {"return": 1},
        True),
    "getInstalledVersion": (
        [], lambda i: call(i, "TVAppUpdate", "getInstalledVersion"), [], {"resolve": 1}, True),
    "isWatchReachable": (
        WATCH_READY, lambda i: call(i, "WearableBridgeModule", "isWatchReachable"), [],
        {"resolve": 1}, True),
    "watch.request message": (
        WATCH_READY,
        lambda i: {"op": "watch.request", "via": "message", "body": {"action": "refreshSnapshot"}},
        [], {}, False),
    "watch.request reply": (
        WATCH_READY,
        lambda i: {"op": "watch.request", "via": "messageWithReply",
                   "body": {"action": "refreshSnapshot"}},
        [], {"watch.reply": 1}, True),
    "syncSnapshot reachable": (
        WATCH_READY,
        lambda i: call(i, "WearableBridgeModule", "syncSnapshot", ['{"n":%d}' % i]), [],
        {"watch.context": 1, "watch.message": 1, "resolve": 1}, False),
    "pushWatchStatus reachable": (
        WATCH_READY,
        lambda i: call(i, "WearableBridgeModule", "pushWatchStatus", ["status %d" % i]), [],
        {"watch.context": 1, "watch.message": 1, "resolve": 1}, False),
    "held then released": (
        WATCH_READY + [{"op": "watch.set", "message": "hold"}],
        lambda i: call(i, "WearableBridgeModule", "syncSnapshot", ['{"n":%d}' % i]),
        [{"op": "watch.releaseMessages"}],
        {"watch.context": 1, "watch.message": 1, "resolve": 1}, False),
}


def write_lines(path, lines):
    with open(path, "w") as out:
        for line in lines:
            out.write(json.dumps(line, separators=(",", ":")) + "\n")


def input_file(folder, kind, count):
    set_up, line, closing, _, _ = KINDS[kind]
    path = os.path.join(folder, "%s-%d.jsonl" % (kind.replace(" ", "_").replace(",", ""), count))
    write_lines(path, set_up + [line(i) for i in range(1, count + 1)] + closing + [{"op": "sync"}])
    return path


def run(argv, path, folder):
    """Wall seconds and peak RSS in KiB of one run.

    The peak comes from /usr/bin/time: a child forked from this interpreter would count the
    interpreter's own pages in its peak until it execs.
    """
    report = os.path.join(folder, "time.out")
    with open(path, "rb") as stdin, open(os.devnull, "wb") as devnull:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report] + argv,
                                 stdin=stdin, stdout=devnull)
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("%s exited %d on %s" % (argv[0], status, path))
    with open(report) as text:
        return seconds, int(text.read().split()[-1])


def check(host, kind, path, count):
    """Runs the host once and checks that it answered every line as the kind expects."""
    with open(path, "rb") as stdin:
        out = subprocess.run(host, stdin=stdin, capture_output=True, check=True).stdout
    events = {}
    for text in out.splitlines():
        event = json.loads(text)["event"]
        events[event] = events.get(event, 0) + 1
    if events.get("error"):
        sys.exit("%s: the host answered %d error lines" % (kind, events["error"]))
    for event, per_line in KINDS[kind][3].items():
        if events.get(event, 0) < per_line * count:
            sys.exit("%s: %d %s lines for %d lines" % (kind, events.get(event, 0), event, count))


def latency(probe, argv, kind, folder, lines):
    set_up, line, _, _, _ = KINDS[kind]
    path = os.path.join(folder, "latency.jsonl")
    with open(path, "w") as out:
        for entry in set_up:
            out.write(json.dumps(entry) + "\n")
        out.write("#timed\n")
        for i in range(1, lines + 1):
            out.write(json.dumps(line(i), separators=(",", ":")) + "\n")
    result = subprocess.run([probe, path] + argv, capture_output=True, text=True, check=True)
    return json.loads(result.stdout)["p50_us"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("floor")
    parser.add_argument("probe")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--counts", default="10000,100000")
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--latency-lines", type=int, default=5000)
    options = parser.parse_args()
    counts = [int(c) for c in options.counts.split(",")]
    kinds = options.kinds.split(",")
    host = [options.host, "--opener", "none"]
    floor = [options.floor]

    print("%-26s %7s %9s %9s %6s %10s %10s %8s %8s" % (
        "kind", "lines", "host_s", "floor_s", "ratio", "host_op/s", "floor_op/s", "host_MiB",
        "floor_MiB"))
    per_line = {}
    with tempfile.TemporaryDirectory() as folder:
        for kind in kinds:
            for count in counts:
                path = input_file(folder, kind, count)
                check(host, kind, path, count)
                host_runs, floor_runs = [], []
                for _ in range(options.runs):  # alternating, so drift hits both alike
                    host_runs.append(run(host, path, folder))
                    floor_runs.append(run(floor, path, folder))
                h = statistics.median(r[0] for r in host_runs)
                f = statistics.median(r[0] for r in floor_runs)
                h_mem = max(r[1] for r in host_runs) / 1024
                f_mem = max(r[1] for r in floor_runs) / 1024
                per_line[(kind, count)] = (h / count, f / count)
                print("%-26s %7d %9.3f %9.3f %6.2f %10.0f %10.0f %8.1f %8.1f" % (
                    kind, count, h, f, h / f, count / h, count / f, h_mem, f_mem), flush=True)
                os.remove(path)
        if len(counts) > 1:
            small, large = min(counts), max(counts)
            print("\ncost per line at %d lines / at %d lines (1.00 is linear)" % (large, small))
            for kind in kinds:
                h_small, f_small = per_line[(kind, small)]
                h_large, f_large = per_line[(kind, large)]
                print("%-26s host %5.2f  floor %5.2f" % (
                    kind, h_large / h_small, f_large / f_small))
        print("\np50 round trip of one line at a time (%d lines), microseconds"
              % options.latency_lines)
        for kind in kinds:
            if not KINDS[kind][4]:
                continue
            h = statistics.median(latency(options.probe, host, kind, folder,
                                          options.latency_lines) for _ in range(3))
            f = statistics.median(latency(options.probe, floor, kind, folder,
                                          options.latency_lines) for _ in range(3))
            print("%-26s host %7.1f  floor %7.1f  ratio %5.2f" % (kind, h, f, h / f), flush=True)


if __name__ == "__main__":
    main()
