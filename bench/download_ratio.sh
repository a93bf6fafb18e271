#!/usr/bin/env bash
# Downloads 64 MiB and 512 MiB files from one loopback server through the host (its release
# binary, driven through the console) and with the curl command, in the same run, and prints
# the throughput ratio host/curl and the host's peak resident memory, without and with a
# progress listener. Each figure is the best of RUNS runs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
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

best_curl() {  # prints the best time in seconds
  local best=""
  for _ in $(seq "$runs"); do
    local t
    t=$(curl -sS -o "$work/downloads/curl.bin" -w '%{time_total}' "$1")
    rm -f "$work/downloads/curl.bin"
    best=$(python3 -c "print(min(float('$t'), float('${best:-inf}')))")
  done
  echo "$best"
}

best_host() {  # prints "seconds vmhwm_kib progress" of the fastest run, the largest VmHWM
  local mode=$2 best="" hwm=0 progress=0
  for _ in $(seq "$runs"); do
    local out
    out=$(python3 bench/download_driver.py "$host" "$1" "$work/downloads" $mode)
    rm -f "$work/downloads"/*.dmg
    read -r s h p < <(python3 -c "import json,sys; d=json.loads(sys.argv[1]); print(d['seconds'], d['vmhwm_kib'], d['progress'])" "$out")
    best=$(python3 -c "print(min(float('$s'), float('${best:-inf}')))")
    [ "$h" -gt "$hwm" ] && hwm=$h
    progress=$p
  done
  echo "$best $hwm $progress"
}

printf '%-8s %-9s %10s %10s %7s %12s %9s\n' size listener host_MiB/s curl_MiB/s ratio peak_RSS_MiB progress
declare -A peak
for size in 64 512; do
  curl_s=$(best_curl "$base/$size.bin")
  for mode in "" --listen; do
    read -r host_s hwm progress < <(best_host "$base/$size.bin" "$mode")
    label=$([ -n "$mode" ] && echo yes || echo no)
    peak[$size$label]=$hwm
    python3 - "$size" "$label" "$host_s" "$curl_s" "$hwm" "$progress" <<'PY'
import sys
size, label, host_s, curl_s, hwm, progress = sys.argv[1:]
size, host_s, curl_s = int(size), float(host_s), float(curl_s)
print(f"{size:<8} {label:<9} {size / host_s:10.0f} {size / curl_s:10.0f} "
      f"{curl_s / host_s:7.2f} {int(hwm) / 1024:12.1f} {progress:>9}")
PY
  done
done
for label in no yes; do
  python3 -c "print('peak RSS growth 64 -> 512 MiB, listener $label: %.1f MiB' % ((${peak[512$label]} - ${peak[64$label]}) / 1024))"
done
