#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs every test, then runs
# the tests again under the address and undefined-behaviour sanitizers.
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=$(nproc)
for preset in default asan; do
    echo "== configure and build: $preset"
    cmake --preset "$preset" -DSKYVANE_WERROR=ON >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== test: $preset"
    ctest --preset "$preset" -j "$jobs"
done

if [ -x fuzz/run-smoke.sh ]; then
    echo "== fuzz smoke run"
    ./fuzz/run-smoke.sh
fi
echo "== all tests passed"
