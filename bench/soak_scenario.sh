#!/usr/bin/env bash
# Writes the launcher's side of the soak to standard output, one step per line for
# tools/launcher_sim: start-up, then the matches, each as a player's launcher plays it (key
# information, game start, the settings change while the game runs, game end), and a
# heartbeat whose reply marks each moment the soak samples the helper: after start-up, after
# every SAMPLE_EVERY-th match while its statistics window is shown, and at the end once the
# last window is closed.
#
# Usage: bench/soak_scenario.sh MATCHES WINDOW_EVERY SAMPLE_EVERY
set -euo pipefail

matches=$1
window_every=$2
sample_every=$3

# From the game start to the settings change: the game connects, asks for its ticket and
# announces its screenshot meanwhile.
game_ms=1200
# From the game end to the next match: the window shows, and the helper's snapshot step (one
# screenshot every 3 s) keeps pace with the matches.
after_game_ms=1800
# What the soak's sampling needs before the session goes on.
sample_ms=4000

key_info='{"data":{"lumora_id":"123456789","login_type":1,"account_id":"soak_player","zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":1}}'

sample_marker() {
    echo "send sys_heartbeat_cmd reply"
    echo "wait sys_pa_reply_from 10000"
    echo "sleep $1"
}

echo "wait sys_standby 10000"
echo "send sys_key_info_set $key_info"
echo "wait sys_plugin_ready 10000"
echo "sleep 3000" # start-up is not the state the matches are compared with
sample_marker "$sample_ms"
for ((match = 1; match <= matches; match++)); do
    process_id=$((10000 + match))
    window=$((match % window_every == 0 ? 1 : 0))
    echo "send sys_key_info_set $key_info"
    echo "wait sys_plugin_ready 10000"
    echo "send sys_game_begin {\"data\":{\"game_start_result\":0,\"process_id\":$process_id}}"
    echo "sleep $game_ms"
    # The player's switch for the statistics window, which the game hears of.
    echo "send set_setting {\"data\":{\"eog_stat\":$window}}"
    echo "sleep 200"
    echo "send sys_game_end {\"data\":{\"process_id\":$process_id}}"
    echo "wait open_lumora_link 10000"
    if ((match % sample_every == 0)); then
        sample_marker "$sample_ms"
    fi
    echo "sleep $after_game_ms"
done
# The last window is closed by the soak; the helper is sampled once WebKit's processes are gone.
sample_marker 15000
echo "send sys_zast_exits"
