#!/usr/bin/env bash
# End-of-game statistics window: the launcher side plays ten matches against the staged helper;
# each game end opens the window, whose page is served by the web-service simulator over plain
# HTTP. Reports, per match, the time from the helper's game end to the page's ShowView call (from
# the helper's own log), and the memory of the helper with its WebKit processes before the first
# window, while each window is shown and after the page's close button has closed it. Runs under
# its own Xvfb when no DISPLAY is set. The goal: after a window is closed, memory is back within
# 10 MB of the start.
#
# Memory is PSS, so a shared library's pages count in part for every process mapping them: once
# WebKit's processes have ended, the WebKit code the helper itself has run counts for it alone,
# and the start depends on what else on the machine maps the same libraries. The anonymous part
# (heaps) shows what the windows really keep.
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
web_service_sim=$build/tools/web_service_sim/web_service_sim
log_reader=$build/tools/log_reader/log_reader
title=EOG_SUMMARIZE_WINDOW
# The page's close button, relative to its 360x240 window.
close_x=327
close_y=28

source "$root/bench/bench_sandbox.sh"

wait_for_file() {
    for _ in $(seq 200); do
        [[ -s $1 ]] && return 0
        sleep 0.05
    done
    echo "eog_window: $1 stayed empty" >&2
    return 1
}

if [[ -z ${DISPLAY:-} ]]; then
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    pids+=($!)
    wait_for_file "$work/display"
    export DISPLAY=:$(head -n 1 "$work/display")
    export WEBKIT_DISABLE_COMPOSITING_MODE=1
fi
# WebKit's sandbox cannot start for root.
if [[ $(id -u) -eq 0 ]]; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi

# A copy of the staged tree: the log enciphered for a key of this run, the web service and the
# page server on loopback.
cp -r "$build/stage" "$work/stage"
helper_dir=$work/stage/apps/velk_helper
# Benchmarks that run the staged helper in place leave their logs there; only this run's count.
rm -rf "$helper_dir/log"
"$log_reader" keygen --out "$work/support.pem" >"$work/support.pub"
printf '[log]\npeer_key0=%s\n' "$(cat "$work/support.pub")" >"$helper_dir/brask.cfg"

"$root/tools/web_service_sim/make_test_ca.sh" "$work/ca" >/dev/null
"$web_service_sim" --cert "$work/ca/server.pem" --key "$work/ca/server.key" \
    --eog-base 1 --eog-user 1 >"$work/web_port" 2>/dev/null &
pids+=($!)
"$web_service_sim" --plain-http --pages "$helper_dir/assets/pages" >"$work/page_port" 2>/dev/null &
pids+=($!)
wait_for_file "$work/web_port"
wait_for_file "$work/page_port"
cat >"$helper_dir/velk_helper.ini" <<INI
[web]
service_url=https://127.0.0.1:$(head -n 1 "$work/web_port")
site_url=https://site.test/
[tls]
ca_bundle=$work/ca/ca.pem
INI
printf '\n[ui]\npage_base_url=http://127.0.0.1:%s/\n' "$(head -n 1 "$work/page_port")" \
    >>"$helper_dir/tarnis.ini"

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

# The helper and its descendants (WebKit's web and network processes), each as name, PSS and
# its anonymous part in kB. The rest of PSS is mapped files, mostly the shared libraries' code,
# whose share moves between the processes as they come and go.
descendants() {
    local child
    for child in $(pgrep -P "$1"); do
        echo "$child"
        descendants "$child"
    done
}
process_pss() {
    local pid
    for pid in "$1" $(descendants "$1"); do
        awk -v pid="$pid" -v name="$(cat "/proc/$pid/comm" 2>/dev/null)" \
            '/^Pss:/ { pss = $2 } /^Pss_Anon:/ { print name, pss, $2 }' \
            "/proc/$pid/smaps_rollup" 2>/dev/null || true
    done
}
# One line: total MB and its anonymous part, then each process.
memory() {
    process_pss "$helper_pid" | awk '
        { total += $2; anon += $3; part[$1] += $2 }
        END {
            printf "%6.1f MB, anonymous %5.1f MB (", total / 1024, anon / 1024
            sep = ""
            for (name in part) { printf "%s%s %.1f", sep, name, part[name] / 1024; sep = ", " }
            print ")"
        }'
}
# Total and anonymous kB.
memory_kb() {
    process_pss "$helper_pid" | awk '{ total += $2; anon += $3 } END { print total + 0, anon + 0 }'
}
webkit_processes() { process_pss "$helper_pid" | grep -c '^WebKit' || true; }

visible_window() {
    xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1 || true
}

# Polls the condition every 100 ms for at most $1 seconds.
poll() {
    local limit=$(($1 * 10))
    shift
    for ((n = 0; n < limit; n++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
window_shown() { [[ -n $(visible_window) ]]; }
window_gone() { [[ -z $(visible_window) ]]; }
no_webkit() { [[ $(webkit_processes) -eq 0 ]]; }

measure_match() {
    local match=$1 started=$2 window
    if ! poll 15 window_shown; then
        echo "match $match: no window shown"
        return
    fi
    window=$(visible_window)
    sleep 0.5  # the page paints
    echo "match $match: shown  $(memory)"
    xdotool mousemove --window "$window" "$close_x" "$close_y" click 1
    if ! poll 10 window_gone; then
        echo "match $match: the close button did not close the window"
        return
    fi
    # WebKit's processes end on their own after the page; those that stay are counted.
    poll 10 no_webkit || true
    sleep 1
    after_kb=$(memory_kb)
    first_after_kb=${first_after_kb:-$after_kb}
    echo "match $match: closed $(memory)"
    if (($(date +%s%3N) - started > hold_ms)); then
        echo "match $match: measured after the next game began; raise EOG_HOLD_MS"
    fi
}

helper_pid=
start_kb=
first_after_kb=
after_kb=
match=0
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
                start_kb=$(memory_kb)
                echo "before the first window: $(memory)"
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
