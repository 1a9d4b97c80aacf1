#!/usr/bin/env bash
# End-of-game statistics window: the launcher side plays ten matches against the staged helper;
# each game end opens the window, whose page is served by the web-service simulator over plain
# HTTP. Reports, per match, the time from the helper's game end to the page's ShowView call (from
# the helper's own log), and the memory of the helper with its WebKit processes before the first
# window, while each window is shown and after the page's close button has closed it. Runs under
# its own Xvfb when no DISPLAY is set. The goals: after a window is closed, memory is back within
# 10 MB of the start, and the helper's own anonymous memory (its RssAnon, without WebKit's
# processes) within 2 MB.
#
# Memory is PSS with its anonymous part: see bench/lib/helper_memory.sh. WebKit's network process
# and one web process start with the helper, before the first window, and stay: each window's
# page loads into the view the previous one left, in that same web process.
#
# Usage: bench/eog_window.sh [build dir]   (EOG_MATCHES, EOG_HOLD_MS change the run)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
matches=${EOG_MATCHES:-10}
# How long the launcher side waits after each game end; the window is measured and closed
# meanwhile.
hold_ms=${EOG_HOLD_MS:-20000}
launcher_sim=$build/tools/launcher_sim/launcher_sim
log_reader=$build/tools/log_reader/log_reader
# The page's close button, relative to its 360x240 window.
close_x=327
close_y=28

source "$root/bench/bench_sandbox.sh"
source "$root/bench/lib/wait.sh"
source "$root/bench/lib/private_display.sh"
source "$root/bench/lib/helper_memory.sh"
source "$root/bench/lib/helper_tree.sh"

if [[ -z ${DISPLAY:-} ]]; then
    start_private_display
fi
allow_webkit_as_root

# A copy of the staged tree: the log enciphered for a key of this run, the web service and the
# page server on loopback.
copy_staged_tree
start_web_service
start_page_server
write_helper_ini

{
    echo "wait sys_standby 10000"
    echo 'send sys_key_info_set {"data":{"lumora_id":"123456789","login_type":1,"account_id":"bench_player","zone_id":7,"game_path":"D:\\Games\\Velk\\","game_id":1}}'
    echo "wait sys_plugin_ready 10000"
    echo "sleep 3000"  # start-up is not the idle state the windows are compared with
    for ((i = 1; i <= matches; i++)); do
        echo "send sys_game_begin {\"data\":{\"game_start_result\":0,\"process_id\":$((4000 + i))}}"
        echo "sleep 1500"
        echo "send sys_game_end {\"data\":{\"process_id\":$((4000 + i))}}"
        echo "wait open_lumora_link 10000"
        echo "sleep $hold_ms"
    done
    echo "send sys_zast_exits"
} >"$work/scenario.txt"

# One line: the memory with WebKit's processes, then the helper's own anonymous memory.
memory_line() {
    echo "$(memory "$helper_pid"), helper's own anonymous $(awk -v kb="$(helper_anon_kb "$helper_pid")" \
        'BEGIN { printf "%.1f MB", kb / 1024 }')"
}

measure_match() {
    local match=$1 started=$2 window page_pids
    if ! poll 15 window_shown; then
        echo "match $match: no window shown"
        return
    fi
    window=$(visible_window)
    # The window's own web process; the next window's starts once this one has closed.
    page_pids=$(web_process_pids "$helper_pid")
    sleep 0.5  # the page paints
    echo "match $match: shown  $(memory_line)"
    xdotool mousemove --window "$window" "$close_x" "$close_y" click 1
    if ! poll 10 window_gone; then
        echo "match $match: the close button did not close the window"
        return
    fi
    # The page's web process ends on its own after the window; one that stays is counted.
    # shellcheck disable=SC2086 # one id a word
    poll 10 processes_ended $page_pids || true
    sleep 1
    after_kb=$(memory_kb "$helper_pid")
    first_after_kb=${first_after_kb:-$after_kb}
    anon_after_kb=$(helper_anon_kb "$helper_pid")
    anon_growth_kb=$((anon_after_kb - anon_start_kb))
    ((anon_growth_kb > anon_max_growth_kb)) && anon_max_growth_kb=$anon_growth_kb
    echo "match $match: closed $(memory_line)"
    if (($(date +%s%3N) - started > hold_ms)); then
        echo "match $match: measured after the next game began; raise EOG_HOLD_MS"
    fi
}

helper_pid=
start_kb=
anon_start_kb=
anon_after_kb=
anon_max_growth_kb=-999999
first_after_kb=
after_kb=
match=0
: >"$work/launcher.out" # read from before the launcher writes to it
"$launcher_sim" --helper "$helper_dir/velk_helper" --script "$work/scenario.txt" \
    --exit-timeout 15000 >"$work/launcher.out" 2> >(grep -v '^\[debug\]' >"$work/helper.err") &
sim_pid=$!
pids+=("$sim_pid")
while read -r line; do
    case $line in
        "helper started pid="*)
            helper_pid=${line#helper started pid=}
            ;;
        "send sys_game_begin"*)
            if [[ -z $start_kb ]]; then
                start_kb=$(memory_kb "$helper_pid")
                anon_start_kb=$(helper_anon_kb "$helper_pid")
                echo "before the first window: $(memory_line)"
            fi
            ;;
        "recv open_lumora_link"*)
            match=$((match + 1))
            measure_match "$match" "$(date +%s%3N)"
            ;;
        "timeout waiting for"*)
            echo "launcher: $line"
            ;;
    esac
done < <(tail -n +1 -f --pid="$sim_pid" "$work/launcher.out")
wait "$sim_pid" || echo "launcher_sim: the session did not end cleanly (status $?)"

if [[ -n $start_kb && -n $after_kb ]]; then
    awk -v s="$start_kb" -v f="$first_after_kb" -v a="$after_kb" 'BEGIN {
        split(s, start, " "); split(f, first, " "); split(a, after, " ")
        d = (after[1] - start[1]) / 1024
        printf "after the last window closed: %+.1f MB against the start, anonymous %+.1f MB " \
            "(goal: within 10 MB): %s\n", d, (after[2] - start[2]) / 1024, (d <= 10 ? "met" : "missed")
        printf "from the first window closed to the last: %+.1f MB, anonymous %+.1f MB\n",
            (after[1] - first[1]) / 1024, (after[2] - first[2]) / 1024 }'
fi
if [[ -n $anon_start_kb && -n $anon_after_kb ]]; then
    awk -v last="$((anon_after_kb - anon_start_kb))" -v most="$anon_max_growth_kb" 'BEGIN {
        printf "the helper'"'"'s own anonymous memory after a window closed, against before the " \
            "first: %+.1f MB after the last, %+.1f MB at most (goal: within 2 MB): %s\n",
            last / 1024, most / 1024, (most <= 2048 && last <= 2048 ? "met" : "missed") }'
fi

# Game end to ShowView, from the helper's log timestamps ([YYYY-MM-DD hh:mm:ss.mmm]).
"$log_reader" --key "$work/support.pem" "$helper_dir"/log/lumora.velk_helper.*.log 2>/dev/null |
    awk '
    function ms(line) {
        split(substr(line, 13, 12), t, "[:.]")
        return ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4]
    }
    /\[velk_plugin\]on_game_end$/ { end_ms = ms($0); pending = 1 }
    /\[eog_stat\] show view/ && pending {
        d = ms($0) - end_ms
        if (d < 0) d += 86400000
        latency[++n] = d
        pending = 0
        printf "match %d: game end to ShowView %d ms\n", n, d
    }
    END {
        if (n == 0) { print "no window was shown"; exit 1 }
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
            if (latency[j] < latency[i]) { swap = latency[i]; latency[i] = latency[j]; latency[j] = swap }
        median = n % 2 ? latency[(n + 1) / 2] : (latency[n / 2] + latency[n / 2 + 1]) / 2
        printf "game end to ShowView over %d windows: median %d ms, max %d ms\n", n, median, latency[n]
    }'
