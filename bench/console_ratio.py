#!/usr/bin/env python3
"""The console against its floor: each call kind, driven from a file of N lines.

usage: console_ratio.py HOST FLOOR PROBE [--runs R] [--counts 10000,100000] [--kinds a,b]
                        [--latency-lines L] [--baseline OTHER_HOST]

For every kind and line count it writes one input file, then runs the host (standard input
from the file, output to /dev/null), the floor and the floor in its iostream form
(bench/floor.cpp, printing as many lines per input line as the host does for the kind) on that
file alternately, R times each,
and reports the medians of wall time, the ratio host/floor, lines per second, the ratio of
the median CPU times (user and system, all threads), the peak resident memory of each, and the cost per line at the largest count against the smallest
(1.00 is linear). Then, for the kinds that settle inside the method, the p50 round trip of
one line at a time (bench_latency_probe), host against both floors. Before timing, each host input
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
    """Wall seconds, peak RSS in KiB and CPU seconds (user and system) of one run.

    The peak comes from /usr/bin/time: a child forked from this interpreter would count the
    interpreter's own pages in its peak until it execs. The CPU time is what wait4 reports
    for time and the program it waited for.
    """
    report = os.path.join(folder, "time.out")
    with open(path, "rb") as stdin, open(os.devnull, "wb") as devnull:
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report] + argv,
                                stdin=stdin, stdout=devnull)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("%s exited %d on %s" % (argv[0], proc.returncode, path))
    with open(report) as text:
        return seconds, int(text.read().split()[-1]), usage.ru_utime + usage.ru_stime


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


def programs_for(options, kind):
    """The host and both forms of the floor, the floor printing as many lines per input line
    as the host does for the kind."""
    replies = ["--replies", str(sum(KINDS[kind][3].values()))]
    programs = {
        "host": [options.host, "--opener", "none"],
        "floor": [options.floor] + replies,
        "iostream": [options.floor, "--iostream"] + replies,
    }
    if options.baseline:
        programs["baseline"] = [options.baseline, "--opener", "none"]
    return programs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("floor")
    parser.add_argument("probe")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--counts", default="10000,100000")
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--latency-lines", type=int, default=5000)
    parser.add_argument("--baseline")
    options = parser.parse_args()
    counts = [int(c) for c in options.counts.split(",")]
    kinds = options.kinds.split(",")

    print("ratio: host/floor wall time; ios: host/iostream floor; cpu: host/floor CPU time; "
          "base: host/baseline wall time")
    print("%-26s %7s %7s %7s %6s %6s %6s %9s %9s %7s %6s %6s" % (
        "kind", "lines", "host_s", "floor_s", "ratio", "ios", "cpu", "host_op/s", "floor_op/s",
        "host_MB", "flr_MB", "base"))
    per_line = {}
    with tempfile.TemporaryDirectory() as folder:
        for kind in kinds:
            programs = programs_for(options, kind)
            for count in counts:
                path = input_file(folder, kind, count)
                check(programs["host"], kind, path, count)
                runs = {name: [] for name in programs}
                for _ in range(options.runs):  # alternating, so drift hits all alike
                    for name, argv in programs.items():
                        runs[name].append(run(argv, path, folder))
                wall = {n: statistics.median(r[0] for r in runs[n]) for n in programs}
                cpu = {n: statistics.median(r[2] for r in runs[n]) for n in programs}
                mem = {n: max(r[1] for r in runs[n]) / 1024 for n in programs}
                h, f = wall["host"], wall["floor"]
                per_line[(kind, count)] = (h / count, f / count)
                base = "%6.2f" % (h / wall["baseline"]) if "baseline" in wall else "     -"
                print("%-26s %7d %7.3f %7.3f %6.2f %6.2f %6.2f %9.0f %9.0f %7.1f %6.1f %s" % (
                    kind, count, h, f, h / f, h / wall["iostream"], cpu["host"] / cpu["floor"],
                    count / h, count / f, mem["host"], mem["floor"], base), flush=True)
                os.remove(path)
        if len(counts) > 1:
            small, large = min(counts), max(counts)
            print("\ncost per line at %d lines / at %d lines (1.00 is linear)" % (large, small))
            for kind in kinds:
                h_small, f_small = per_line[(kind, small)]
                h_large, f_large = per_line[(kind, large)]
                print("%-26s host %5.2f  floor %5.2f" % (
                    kind, h_large / h_small, f_large / f_small))
        print("\np50 round trip of one line at a time (%d lines, median of 3 runs each), "
              "microseconds" % options.latency_lines)
        for kind in kinds:
            if not KINDS[kind][4]:
                continue
            programs = programs_for(options, kind)
            p50 = {name: [] for name in programs}
            for _ in range(3):  # alternating, as above
                for name, argv in programs.items():
                    p50[name].append(latency(options.probe, argv, kind, folder,
                                             options.latency_lines))
            h, f, i = (statistics.median(p50[n]) for n in ("host", "floor", "iostream"))
            base = "  base %5.2f" % (h / statistics.median(p50["baseline"])) if "baseline" in p50 \
                else ""
            print("%-26s host %6.1f  floor %6.1f  iostream %6.1f  ratio %5.2f  ios %5.2f%s" % (
                kind, h, f, i, h / f, h / i, base), flush=True)


if __name__ == "__main__":
    main()
