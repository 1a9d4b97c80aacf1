#!/usr/bin/env bash
# The main loop's figures for two builds side by side, one after the other in one run on the
# same machine: idle wake-ups and CPU time, launcher reply latency, game end to score-detail
# link, and framed pipe messages of each size against a bare socket pair (three runs each,
# interleaved).
#
#   bench/loop_compare.sh <build folder A> <build folder B>
#
# Each folder needs the staged helper and the benchmark programs (a build of the default
# preset, or a copy of its stage/, bench/ and tools/ folders).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[[ $# -eq 2 ]] || { echo "usage: $0 <build A> <build B>" >&2; exit 2; }
builds=("$1" "$2")

section() { printf '\n== %s ==\n' "$1"; }

section "idle, launcher connected, key information received (${IDLE_SECONDS:-60} s)"
for build in "${builds[@]}"; do
    echo "-- $build"
    bash "$root/bench/idle_wakeups.sh" "$build"
done

section "need_reply answered (${REPLY_FRAMES:-1000} frames)"
for build in "${builds[@]}"; do
    echo "-- $build"
    bash "$root/bench/reply_latency.sh" "$build" 2>&1 | grep -E '^(frames|reply|helper)'
done

section "sys_game_end to open_lumora_link (${MATCHES:-200} matches)"
for build in "${builds[@]}"; do
    echo "-- $build"
    bash "$root/bench/game_end_latency.sh" "$build" 2>&1 | grep -E '^(matches|game end)'
done

section "framed messages against a bare socket pair (items per second; 1 KiB alone where a build has no sizes)"
for run in 1 2 3; do
    for build in "${builds[@]}"; do
        "$build/bench/pipe_bench" 2>/dev/null | awk -v b="$build" -v r="$run" '
            /^BM_(BareSocketPair|BaseNamedPipe)(\/[0-9]+)?\/real_time / {
                split($1, name, "/"); size = name[2] == "real_time" ? 1024 : name[2]
                for (i = 1; i <= NF; ++i) if ($i ~ /^items_per_second=/) rate = value(substr($i, 18))
                if (!(size in seen)) { seen[size] = 1; sizes[++n] = size }
                if (name[1] == "BM_BareSocketPair") bare[size] = rate; else pipe[size] = rate
            }
            END {
                # In the order the benchmark ran them, 1 KiB (the goal) first.
                for (k = 1; k <= n; ++k) {
                    s = sizes[k]
                    printf "-- %s run %d, %6d B: bare %.0fk/s, pipe %.0fk/s, ratio %.2f\n", b, r, s, bare[s] / 1e3, pipe[s] / 1e3, pipe[s] / bare[s]
                }
            }
            function value(text,   n) { n = text + 0; if (text ~ /k\/s$/) n *= 1e3; if (text ~ /M\/s$/) n *= 1e6; return n }'
    done
done
