#!/bin/sh
# Runs a client program against the simulated adapter daemon on a fresh
# temporary machine: run_with_wlsimd.sh WLSIMD SCENARIO PROGRAM [ARGS...]
set -u
wlsimd=$1; scenario=$2; shift 2
dir=$(mktemp -d) || exit 1
machine="$dir/machine"
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM
"$wlsimd" --machine "$machine" --scenario "$scenario" --pidfile "$dir/wlsimd.pid" >"$dir/wlsimd.out" 2>&1 &
pid=$!
# Wait until the daemon serves (it writes the pid file just before).
tries=0
while [ ! -s "$dir/wlsimd.pid" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "wlsimd ended early:" >&2; cat "$dir/wlsimd.out" >&2; exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then echo "wlsimd did not start" >&2; exit 1; fi
    sleep 0.1
done
cd "$dir" && SKYVANE_MACHINE="$machine" "$@"
