#!/usr/bin/env bash
# The console benchmark: the release host against the floor program on files of 10,000 and
# 100,000 lines per call kind, medians of RUNS alternating runs (default 5); see
# console_ratio.py for what it prints. Extra arguments go to console_ratio.py.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target tessavore-host bench_floor bench_latency_probe >/dev/null
exec python3 bench/console_ratio.py build/release/tessavore-host build/release/bench/bench_floor \
  build/release/bench/bench_latency_probe --runs "${RUNS:-5}" "$@"
