#!/usr/bin/env bash
# Runs the suite on the default machine: builds what is needed, then shows
# the machine and the suite at work.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
exec ./scripts/demo.sh
