#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in the release, asan and tsan
# presets. Fails on the first failure or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
presets=("${@:-release asan tsan}")
for preset in ${presets[@]}; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# A packager's builds (plain GCC and Clang, without the tests, installed), when every preset ran.
if [ $# -eq 0 ]; then
  scripts/check-package.sh
  echo "=== fuzz"
  scripts/fuzz.sh
fi
