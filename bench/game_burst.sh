#!/usr/bin/env bash
# A game's burst against the staged helper: the game sends 20,000 login-ticket requests as fast
# as its socket takes them while the launcher sends a heartbeat every 100 ms. Every ticket and
# every heartbeat must be answered. The pipe's read thread keeps only a few hundred of the
# game's messages waiting for the main thread, so a heartbeat finds little ahead of it: the goal
# is p99 <= 50 ms while the burst is served, and a peak memory of the helper under 100 MB.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
helper=$build/stage/apps/velk_helper/velk_helper
bench=$build/bench/game_burst

source "$root/bench/bench_sandbox.sh"

# The helper shares standard error; its debug lines are left out.
"$bench" --helper "$helper" --tickets "${TICKETS:-20000}" 2> >(grep -v '^\[debug\]' >&2)
