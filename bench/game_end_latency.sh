#!/usr/bin/env bash
# Game-end latency: the launcher side plays 200 matches against the staged helper and times
# each game end, from "sys_game_end" written to "open_lumora_link" received. The helper's
# settings come from the web-service simulator with the statistics switch on. Launcher frames
# wake the helper's main thread at once, so the goal is p99 <= 5 ms.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
bench=$build/bench/game_end_latency
web_service_sim=$build/tools/web_service_sim/web_service_sim

source "$root/bench/bench_sandbox.sh"

"$root/tools/web_service_sim/make_test_ca.sh" "$work/ca" >/dev/null
"$web_service_sim" --cert "$work/ca/server.pem" --key "$work/ca/server.key" \
    --eog-base 1 --eog-user 1 >"$work/web_port" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
    [[ -s $work/web_port ]] && break
    sleep 0.05
done
port=$(head -n 1 "$work/web_port")

# A copy of the staged tree whose velk_helper.ini points at the simulator and trusts its CA.
cp -r "$build/stage" "$work/stage"
helper_dir=$work/stage/apps/velk_helper
cat >"$helper_dir/velk_helper.ini" <<INI
[web]
service_url=https://127.0.0.1:$port
site_url=https://site.test/
[tls]
ca_bundle=$work/ca/ca.pem
INI

# The helper shares standard error; its debug lines are left out.
"$bench" --helper "$helper_dir/velk_helper" --count "${MATCHES:-200}" \
    2> >(grep -v '^\[debug\]' >&2)
