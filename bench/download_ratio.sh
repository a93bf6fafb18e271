#!/usr/bin/env bash
# Downloads 64 MiB and 512 MiB files from one loopback server through the host (its release
# binary, driven through the console, with --opener none) and with the curl command, RUNS
# times each (default 5), host and curl runs interleaved, without and with a progress
# listener. Prints the medians: throughput of each and their ratio host/curl, CPU time per
# MiB of each and their ratio host/curl, and the host's peak resident memory.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
cmake --preset release >/dev/null
cmake --build --preset release --target tessavore-host bench_file_server >/dev/null
host=build/release/tessavore-host

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/files" "$work/downloads"
head -c $((64 * 1024 * 1024)) /dev/urandom >"$work/files/64.bin"
head -c $((512 * 1024 * 1024)) /dev/urandom >"$work/files/512.bin"

coproc SERVER { exec build/release/bench/bench_file_server "$work/files"; }
server_pid=$SERVER_PID
read -r port <&"${SERVER[0]}"
base="http://127.0.0.1:$port"

results="$work/results.jsonl"
for size in 64 512; do
  for mode in "" --listen; do
    label=$([ -n "$mode" ] && echo yes || echo no)
    for _ in $(seq "$runs"); do
      curl_run=$(python3 bench/download_driver.py curl "$base/$size.bin" "$work/downloads")
      host_run=$(python3 bench/download_driver.py host "$host" "$base/$size.bin" \
        "$work/downloads" $mode)
      echo "{\"size\": $size, \"listener\": \"$label\", \"curl\": $curl_run, \"host\": $host_run}" \
        >>"$results"
    done
  done
done

python3 - "$results" <<'PY'
import json, statistics, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
print("%-5s %-8s %10s %10s %6s %12s %12s %6s %9s %8s" % (
    "MiB", "listener", "host_MiB/s", "curl_MiB/s", "ratio", "host_cpu_ms", "curl_cpu_ms",
    "cpu", "peak_MiB", "progress"))
peak = {}
for size in (64, 512):
    for label in ("no", "yes"):
        group = [r for r in rows if r["size"] == size and r["listener"] == label]
        med = lambda who, key: statistics.median(r[who][key] for r in group)
        host_s, curl_s = med("host", "seconds"), med("curl", "seconds")
        host_cpu = med("host", "cpu_seconds") * 1000 / size
        curl_cpu = med("curl", "cpu_seconds") * 1000 / size
        hwm = max(r["host"]["vmhwm_kib"] for r in group) / 1024
        peak[(size, label)] = hwm
        print("%-5d %-8s %10.0f %10.0f %6.2f %12.3f %12.3f %6.2f %9.1f %8d" % (
            size, label, size / host_s, size / curl_s, curl_s / host_s, host_cpu, curl_cpu,
            host_cpu / curl_cpu, hwm, group[-1]["host"]["progress"]))
print("ratio: host/curl throughput; cpu: host/curl CPU time per MiB (user and system); "
      "cpu_ms per MiB")
for label in ("no", "yes"):
    print("peak RSS growth 64 -> 512 MiB, listener %s: %.1f MiB" % (
        label, peak[(512, label)] - peak[(64, label)]))
PY
