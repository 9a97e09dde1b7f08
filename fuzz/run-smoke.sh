#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a short time from its seed
# corpus. FUZZ_SECONDS (default 10) sets the time per target. A crash keeps
# its input in build/fuzz/crashes/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
cmake --preset fuzz >/dev/null
# Only the fuzz targets and what they link: the rest is built and tested by
# the other presets.
targets=$(cmake --build --preset fuzz --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p')
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build --preset fuzz -j "$(nproc)" --target $targets
mkdir -p build/fuzz/crashes
status=0
for bin in build/fuzz/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name=${bin##*/fuzz_}
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    echo "-- fuzz $name for ${seconds}s"
    if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="build/fuzz/crashes/$name-" "$work" \
            >"build/fuzz/$name.log" 2>&1; then
        tail -n 30 "build/fuzz/$name.log"
        status=1
    else
        grep -E '^(#[0-9]+\s+DONE|Done)' "build/fuzz/$name.log" | tail -n 1 || true
    fi
    rm -rf "$work"
done
exit $status
