#!/usr/bin/env bash
# Starts the staged helper, lets it idle, and reports its voluntary context switches per
# second summed over all its threads, and the CPU time it used. An idle helper should wake
# at most about 25 times a second in all (its 50 ms frames are 20).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
helper=${1:-$root/build/stage/apps/velk_helper/velk_helper}
seconds=${IDLE_SECONDS:-10}

export VELK_RUNTIME_DIR
VELK_RUNTIME_DIR=$(mktemp -d /tmp/velk-bench-XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$VELK_RUNTIME_DIR"' EXIT

"$helper" -w 1 -s 1 -u bench -z 1 &
pid=$!
sleep 2  # start-up is not idling

switches() {
    local total=0 value
    for status in /proc/"$pid"/task/*/status; do
        value=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$status" 2>/dev/null || echo 0)
        total=$((total + ${value:-0}))
    done
    echo "$total"
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

before=$(switches)
cpu_before=$(cpu_ticks)
sleep "$seconds"
after=$(switches)
cpu_after=$(cpu_ticks)
hz=$(getconf CLK_TCK)

threads=$(ls /proc/"$pid"/task | wc -l)
awk -v s="$seconds" -v n=$((after - before)) -v c=$((cpu_after - cpu_before)) -v hz="$hz" \
    -v t="$threads" 'BEGIN {
    printf "threads: %d\nvoluntary context switches: %.1f per second\nCPU time: %.0f ms in %d s (%.2f%%)\n",
        t, n / s, c * 1000 / hz, s, c * 100 / hz / s }'
