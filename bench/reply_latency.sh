#!/usr/bin/env bash
# Reply latency on the launcher pipe: the launcher side sends 1000 need_reply frames one after
# another to the staged helper and times each reply; it also reports the helper's CPU time.
# A frame read from the pipe wakes the helper's main thread at once, so the goal is p99 <= 5 ms
# with no reply lost and well under a millisecond of CPU time per frame.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
helper=$build/stage/apps/velk_helper/velk_helper
bench=$build/tools/launcher_sim/launcher_reply_bench

source "$root/bench/bench_sandbox.sh"

# The helper shares standard error; its debug lines are left out.
"$bench" --helper "$helper" --count "${REPLY_FRAMES:-1000}" 2> >(grep -v '^\[debug\]' >&2)
