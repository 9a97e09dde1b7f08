#!/usr/bin/env bash
# Builds the default preset, runs the figure benchmarks (bench/goals_bench)
# and prints one table: each figure beside its baseline measured in the same
# run, their ratio and the goal. Figures are medians of BENCH_REPETITIONS
# (default 5) repetitions. The run is pinned to the CPUs in BENCH_CPUS
# (default 1; "none" to leave it unpinned): the API call and its raw
# baseline then pay the same cross-process wake-ups. Nothing here asserts;
# a missed goal is marked, not failed.
set -euo pipefail
cd "$(dirname "$0")/.."

reps=${BENCH_REPETITIONS:-5}
cpus=${BENCH_CPUS:-1}

cmake --preset default >/dev/null
cmake --build --preset default

pin=()
if [ "$cpus" != none ] && command -v taskset >/dev/null; then pin=(taskset -c "$cpus"); fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"${pin[@]}" build/default/bench/goals_bench --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json >&2

python3 - "$out" "$reps" "${cpus}" <<'EOF'
import json, sys

data = json.load(open(sys.argv[1]))
median = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        median[b["run_name"].split("/")[0]] = b
    elif b.get("run_type") == "iteration" and b["run_name"].split("/")[0] not in median:
        median[b["run_name"].split("/")[0]] = b  # a single repetition

def ns(name):
    b = median.get(name)
    if b is None:
        return None
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale

def show(value):
    if value is None:
        return "-"
    for unit, div in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if value >= div:
            return f"{value / div:.3g} {unit}"
    return f"{value:.3g} ns"

rows = []
def row(label, figure, baseline, goal, fmt=show, value=ns):
    f, b = value(figure), value(baseline)
    ratio = f / b if f is not None and b not in (None, 0) else None
    met = "-" if ratio is None else ("met" if ratio <= goal else "MISSED")
    rows.append((label, fmt(f), fmt(b), "-" if ratio is None else f"{ratio:.2f}",
                 f"<= {goal:g}", met))

row("record read, connected (WLChannelGet)        vs raw 8204-byte ping-pong",
    "ConnectedChannelGet", "RawPingPong8204", 1.3)
row("record read, not connected (WLChannelGet)    vs raw 8204-byte ping-pong",
    "UnconnectedChannelGet", "RawPingPong8204", 8)
row("WLCurrentProfileSet, full profile            vs 120 raw upserts, 1 txn",
    "CurrentProfileSet", "RawSqlite120Upserts", 1.5)
row("WLInitializeProfiles, 99 profiles            vs 110 raw point reads",
    "InitializeProfiles99", "RawSqlite110PointReads", 2)
row("  the same after another process wrote       vs 110 raw point reads",
    "InitializeProfiles99Cold", "RawSqlite110PointReads", 2)
row("cfgtool48 M, wall time                       vs minimal C client",
    "CfgtoolM", "MinClient", 1.5)

peak = median.get("CfgtoolM", {}).get("peak_kib")
base_peak = median.get("MinClient", {}).get("peak_kib")
mib = lambda v: "-" if v is None else f"{v / 1024:.2f} MiB"
rows.append(("cfgtool48 M, peak memory (ru_maxrss)        vs minimal C client",
             mib(peak), mib(base_peak),
             "-" if not peak or not base_peak else f"{peak / base_peak:.2f}",
             "<= 4 MiB", "-" if peak is None else ("met" if peak <= 4096 else "MISSED")))

head = ("Figure vs baseline", "Figure", "Baseline", "Ratio", "Goal", "")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
line = lambda r: "  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths)))
print()
print(f"Medians of {sys.argv[2]} repetitions, one run, CPUs {sys.argv[3]}; "
      f"{data['context'].get('host_name', '')} {data['context'].get('date', '')}")
print(line(head))
print("  ".join("-" * w for w in widths))
for r in rows:
    print(line(r))
EOF
