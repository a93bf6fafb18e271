#!/usr/bin/env bash
# Builds the console's fuzz target and runs it for a bounded time (default 60 s) from the
# corpus in the repository; new inputs go to a temporary folder. Fails on any crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build/fuzz/tests/fuzz/console_line_fuzzer "$work/corpus" tests/fuzz/corpus \
  -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=4096 \
  -artifact_prefix="$work/" -print_final_stats=1 ||
  {
    echo "fuzz: the console failed on an input; kept in build/fuzz/crashes" >&2
    mkdir -p build/fuzz/crashes
    cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* build/fuzz/crashes/ 2>/dev/null || true
    exit 1
  }
