#!/usr/bin/env bash
# Installs what is missing, builds the host and starts it on its console (JSON lines on
# standard input and output). Arguments go to the host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
cmake --preset release >/dev/null
cmake --build --preset release --target tessavore-host >&2
exec build/release/tessavore-host "$@"
