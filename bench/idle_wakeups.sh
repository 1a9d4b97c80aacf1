#!/usr/bin/env bash
# An idle helper: the launcher simulator starts the staged helper, hands it the account's key
# information and then says nothing. Over IDLE_SECONDS (60 by default) the script counts the
# helper's voluntary context switches summed over all its threads (each is a thread going to
# sleep after it woke) and the CPU time it used. Goal: at most 2 wake-ups a second and CPU
# time too small to measure.
#
#   bench/idle_wakeups.sh [build folder]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
helper=$build/stage/apps/velk_helper/velk_helper
launcher_sim=$build/tools/launcher_sim/launcher_sim
seconds=${IDLE_SECONDS:-60}
settle_seconds=3  # start-up is not idling

source "$root/bench/bench_sandbox.sh"

"$launcher_sim" --helper "$helper" \
    'wait sys_standby 5000' \
    'send sys_key_info_set {"data":{"lumora_id":"1","login_type":1,"account_id":"bench","zone_id":1,"game_path":"/tmp/","game_id":1}}' \
    'wait sys_plugin_ready' \
    "sleep $(((seconds + settle_seconds + 5) * 1000))" \
    'send sys_zast_exits' >"$work/launcher.log" 2>&1 &
launcher_pid=$!
pids+=("$launcher_pid")

pid=
for _ in $(seq 100); do
    pid=$(pgrep -P "$launcher_pid" -x velk_helper || true)
    [[ -n $pid ]] && break
    sleep 0.05
done
[[ -n $pid ]] || { echo "the helper did not start" >&2; exit 1; }
for _ in $(seq 100); do
    grep -q 'recv sys_plugin_ready' "$work/launcher.log" && break
    sleep 0.05
done
sleep "$settle_seconds"

# "tid count" per thread; a thread that ends between two samples takes its count with it,
# so the difference is taken thread by thread.
switches() {
    local status
    for status in /proc/"$pid"/task/*/status; do
        awk -v tid="$(basename "$(dirname "$status")")" \
            '/^voluntary_ctxt_switches/ {print tid, $2}' "$status" 2>/dev/null || true
    done
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

switches >"$work/before"
cpu_before=$(cpu_ticks)
sleep "$seconds"
switches >"$work/after"
cpu_after=$(cpu_ticks)
woken=$(awk 'NR == FNR {before[$1] = $2; next} {total += $2 - before[$1]} END {print total + 0}' \
    "$work/before" "$work/after")
hz=$(getconf CLK_TCK)

threads=$(ls /proc/"$pid"/task | wc -l)
awk -v s="$seconds" -v n="$woken" -v c=$((cpu_after - cpu_before)) -v hz="$hz" \
    -v t="$threads" 'BEGIN {
    printf "threads: %d\nwake-ups (voluntary context switches): %.2f per second\nCPU time: %.0f ms in %d s (%.3f%%)\n",
        t, n / s, c * 1000 / hz, s, c * 100 / hz / s }'
