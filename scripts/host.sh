#!/usr/bin/env bash
# Installs what building and running the host need, if missing, builds the host alone and
# starts it on its console (JSON lines on standard input and output). Arguments go to the host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build run >&2
# Without the tests, which need packages of their own; the release preset turns them on again.
cmake --preset release -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset release --target tessavore-host >&2
exec build/release/tessavore-host "$@"
