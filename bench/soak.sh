#!/usr/bin/env bash
# Soak: one helper, started by the launcher simulator from a copy of the staged tree, plays
# MATCHES matches (1000 by default) against every simulator: the web service (settings, the
# screenshots' upload and record), the download server (the overlays' check list and the
# statistics page), the telemetry service (HTTP and UDP) and, in each match, a new game that asks
# for its ticket, announces a screenshot (a real JPEG the decoration takes) and hears of the
# settings change. Every match's game end opens the statistics window on a private Xvfb. A match
# takes a little over 3 s (1000 matches about an hour): the helper decorates one screenshot every
# 3 s, and a faster pace would only fill its queue; the window shows some 200 ms after the game end
# and fits in that time.
#
# The helper is sampled after start-up, after every 50th match while that match's window is
# shown, and at the end once the last window has been closed with its close button: its resident
# set (anonymous, file and shared parts), PSS with WebKit's processes, descriptors, threads,
# mappings, the shared-memory objects of its namespace, and the files in its folders. A table goes
# to standard output and to a CSV file (second argument, else /tmp/velk-soak.csv), the helper's
# log read back beside it (<csv name>-helper.log), then a verdict per figure from the 100th match
# on: nothing may grow but the decorated screenshots (one per match, by design) and the run's own
# log (its lines; older logs are trimmed at the next start).
#
# Usage: bench/soak.sh [matches] [csv file]
#   BUILD: the build folder (default build/); SOAK_SAMPLE_EVERY (50) and SOAK_WARM_UP (100
#   matches) for short trial runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build}
matches=${1:-1000}
csv=${2:-/tmp/velk-soak.csv}
# A window every match: it fits in the three seconds the snapshot step needs per match anyway,
# and WebKit's processes are what a window could leave behind.
window_every=1
sample_every=${SOAK_SAMPLE_EVERY:-50}
warm_up_matches=${SOAK_WARM_UP:-100}
launcher_sim=$build/tools/launcher_sim/launcher_sim
game_sim=$build/tools/game_sim/game_sim
telemetry_sim=$build/tools/telemetry_sim/telemetry_sim
log_reader=$build/tools/log_reader/log_reader
# The page's close button, relative to its 360x240 window.
close_x=327
close_y=28

if ((matches < 1 || matches % sample_every != 0)); then
    echo "soak: the matches must be a multiple of $sample_every" >&2
    exit 2
fi

source "$root/bench/bench_sandbox.sh"
source "$root/bench/lib/wait.sh"
source "$root/bench/lib/private_display.sh"
source "$root/bench/lib/helper_memory.sh"
source "$root/bench/lib/helper_tree.sh"

start_private_display
allow_webkit_as_root

copy_staged_tree
rm -rf "$helper_dir/CacheData" # left by any earlier run of the staged tree
start_web_service
start_page_server --md5-check-list "$helper_dir/md5_check.json"
"$telemetry_sim" --udp-port 0 >"$work/telemetry.out" 2>/dev/null &
telemetry_pid=$!
pids+=("$telemetry_pid")
has_lines() { [[ -f $1 && $(wc -l <"$1") -ge $2 ]]; }
poll 10 has_lines "$work/telemetry.out" 2
write_helper_ini "[download]
server_url=http://127.0.0.1:$page_port/
[qos]
http_url=http://127.0.0.1:$(sed -n 1p "$work/telemetry.out")/
udp_old_server=localhost:$(sed -n 2p "$work/telemetry.out")
udp_new_server=localhost:$(sed -n 2p "$work/telemetry.out")"

"$root/bench/soak_scenario.sh" "$matches" "$window_every" "$sample_every" >"$work/scenario.txt"
cat >"$work/game.txt" <<'GAME'
ticket 5000
snapshot 3 classic ember_valley arin 三杀！
wait_setting 10000
GAME

# The helper's shared-memory objects end in ".<FNV-1a of its runtime directory, 8 hex digits>".
shm_namespace() {
    local text=$1 hash=2166136261 byte i
    for ((i = 0; i < ${#text}; i++)); do
        printf -v byte '%d' "'${text:i:1}"
        hash=$((((hash ^ byte) * 16777619) & 0xffffffff))
    done
    printf '%08x' "$hash"
}
namespace=$(LC_ALL=C shm_namespace "$VELK_RUNTIME_DIR")

files_in() { find "$@" -type f 2>/dev/null | wc -l; }

# Memory in kB: the helper's own resident set and its parts, then PSS with WebKit's processes.
columns=label,match,seconds,vm_rss_kb,rss_anon_kb,rss_file_kb,rss_shmem_kb,pss_kb,pss_anon_kb
columns+=,webkit_processes,fds,threads,mappings,shm_objects,log_files,log_kb,snapshots
columns+=,cache_files,state_files,appdata_files
echo "$columns" >"$csv"
row_format='%-5s %5s %5s %6s %6s %6s %6s %6s %6s %2s %3s %3s %5s %3s %4s %6s %5s %5s %5s %4s\n'
# shellcheck disable=SC2059 # the format is the table's, kept in one place
printf "$row_format" label match secs RSS anon file shmem PSS anon WK fds thr maps shm logs \
    'log kB' snaps cache state appd
printf '%18s%s\n' '' '(memory in MB; PSS and its anon part with WebKit'"'"'s processes)'
started=$(date +%s)
# One row: the figures of the helper now.
sample() {
    local label=$1 rss anon file shmem threads pss_kb pss_anon_kb row
    read -r rss anon file shmem threads < <(awk '
        { value[$1] = $2 }
        END { print value["VmRSS:"], value["RssAnon:"], value["RssFile:"], value["RssShmem:"],
              value["Threads:"] }' "/proc/$helper_pid/status")
    read -r pss_kb pss_anon_kb < <(memory_kb "$helper_pid")
    row=$(printf '%s,' "$label" "$match" $(($(date +%s) - started)) "$rss" "$anon" "$file" \
        "$shmem" "$pss_kb" "$pss_anon_kb" "$(webkit_processes "$helper_pid")" \
        "$(find "/proc/$helper_pid/fd" -mindepth 1 | wc -l)" "$threads" \
        "$(wc -l <"/proc/$helper_pid/maps")" \
        "$(find /dev/shm -maxdepth 1 -name "*.$namespace" | wc -l)" \
        "$(files_in "$helper_dir/log")" "$(du -sk "$helper_dir/log" | cut -f 1)" \
        "$(files_in "$helper_dir/snapshot")" "$(files_in "$helper_dir/CacheData")" \
        "$(files_in "$XDG_STATE_HOME")" "$(files_in "$APPDATA")")
    echo "${row%,}" >>"$csv"
    awk -F, -v format="$row_format" '{
        for (i = 4; i <= 9; i++) $i = sprintf("%.1f", $i / 1024)
        printf format, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16,
            $17, $18, $19, $20 }' <<<"${row%,}"
}

# Each match's game: started when the launcher starts it, in a folder of its own for its
# screenshot, which goes once the helper has long taken it up.
play_game() {
    local folder=$work/game/$1
    mkdir -p "$folder"
    rm -rf "$work/game/$(($1 - 10))"
    {
        "$game_sim" --connect-timeout 5000 --image-dir "$folder" --script "$work/game.txt" \
            >>"$work/game.out" 2>&1
        echo "$1 $?" >>"$work/game_status"
    } &
}

# As a player would; the window's own web process ends with it (WebKit's network process and a
# web process waiting for the next window stay).
close_last_window() {
    local window page_pids
    window=$(visible_window)
    [[ -n $window ]] || return 0
    page_pids=$(web_process_pids "$helper_pid")
    xdotool mousemove --window "$window" "$close_x" "$close_y" click 1
    poll 10 window_gone || echo "soak: the close button did not close the last window"
    # shellcheck disable=SC2086 # one id a word
    poll 10 processes_ended $page_pids || echo "soak: the last window's web process stayed"
    sleep 1
}

helper_pid=
match=0
markers=0
: >"$work/launcher.out"
: >"$work/game_status"
"$launcher_sim" --helper "$helper_dir/velk_helper" --script "$work/scenario.txt" \
    --account soak_player --exit-timeout 15000 >"$work/launcher.out" \
    2> >(grep -v '^\[debug\]' >"$work/helper.err") &
sim_pid=$!
pids+=("$sim_pid")
while read -r line; do
    case $line in
        "helper started pid="*)
            helper_pid=${line#helper started pid=}
            ;;
        "send sys_game_begin"*)
            match=$((match + 1))
            play_game "$match"
            ;;
        "recv sys_pa_reply_from"*)
            markers=$((markers + 1))
            if ((match == 0)); then
                sample start
            elif ((markers <= matches / sample_every + 1)); then
                poll 10 window_shown || echo "soak: match $match shows no window"
                sleep 0.5 # the page paints
                sample match
            else
                close_last_window
                sample end
            fi
            ;;
        "timeout waiting for"*)
            echo "soak: launcher: $line"
            ;;
    esac
done < <(tail -n +1 -f --pid="$sim_pid" "$work/launcher.out")
status=0
wait "$sim_pid" || status=$?
finished=$(date +%s)
poll 20 has_lines "$work/game_status" "$match" || true # the last games

echo
echo "$matches matches in $((finished - started)) s ($(awk -v s=$((finished - started)) \
    -v m="$matches" 'BEGIN { printf "%.2f", s / m }') s a match); the helper ended with the session" \
    "$( ((status == 0)) && echo cleanly || echo "badly (launcher_sim status $status)")"
awk '$2 != 0 { failed++ } END { printf "games: %d played, %d failed\n", NR, failed }' \
    "$work/game_status"
kill -TERM "$telemetry_pid"
wait "$telemetry_pid" || true
echo "telemetry reports received: $(sed -n 3p "$work/telemetry.out")"
tail -n +4 "$work/telemetry.out" | sed 's/^/  /'
helper_log=${csv%.csv}-helper.log
"$log_reader" --key "$work/support.pem" "$helper_dir"/log/lumora.velk_helper.*.log \
    >"$helper_log" 2>/dev/null || true
echo "from the helper's log ($helper_log):" \
    "$(grep -c '\[eog_stat\] show view' "$helper_log") windows shown," \
    "$(grep -c 'queue full' "$helper_log") screenshot announcements dropped," \
    "$(grep -c '\]\[ERROR\]\[' "$helper_log") ERROR and" \
    "$(grep -c '\]\[WARNING\]\[' "$helper_log") WARNING lines, by source:"
# Time and thread left out, so that lines of one kind count together.
grep '\]\[\(ERROR\|WARNING\)\]\[' "$helper_log" | cut -d ']' -f 3- | cut -c 1-150 | sort |
    uniq -c | sort -rn | head -n 12 || true

# The verdict over the samples from the warm-up on, each taken with a window shown. Memory: the
# least-squares trend over those samples, carried to 1000 matches, stays within 2 MB for the
# helper's own figures and within 5 % for PSS with WebKit's processes (whose share of the
# libraries moves as they come and go). Counts: the last sample is not above the first.
# WebKitGTK 2.50 (Debian 12) never frees the text view each web view makes for its key bindings,
# some 20 kB a view; the UI library reuses one view for every window, so it is paid once.
echo
awk -F, -v warm_up="$warm_up_matches" '
    NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; names = $0; next }
    $1 == "start" { split($0, start, ",") }
    $1 == "end" { split($0, end, ",") }
    $1 == "match" && $2 >= warm_up {
        n++
        if (n == 1) split($0, first, ",")
        split($0, last, ",")
        for (i = 4; i <= NF; i++) { sum_y[i] += $i; sum_xy[i] += $2 * $i }
        sum_x += $2; sum_xx += $2 * $2
    }
    function trend_per_1000(i,   spread) {
        spread = n * sum_xx - sum_x * sum_x
        return spread > 0 ? 1000 * (n * sum_xy[i] - sum_x * sum_y[i]) / spread : 0
    }
    END {
        if (n == 0) { print "no sample from the warm-up on"; exit 1 }
        split(names, name, ",")
        printf "from match %d to match %d (%d samples), each with its window shown:\n", first[2], last[2], n
        for (i = 4; i <= length(name); i++) {
            if (name[i] == "snapshots" || name[i] == "log_kb") continue
            growth = last[i] - first[i]
            if (name[i] ~ /_kb$/) {
                trend = trend_per_1000(i)
                allowed = name[i] ~ /^pss/ ? first[i] * 0.05 : 2048
                steady = trend <= allowed
                printf "  %-16s %8d -> %-8d %+7d kB, trend %+7.0f kB per 1000 matches (within %d): %s\n",
                    name[i], first[i], last[i], growth, trend, allowed, steady ? "steady" : "GROWS"
            } else {
                steady = growth <= 0
                printf "  %-16s %8d -> %-8d %+7d: %s\n", name[i], first[i], last[i], growth,
                    steady ? "steady" : "GROWS"
            }
            if (!steady) grew = grew " " name[i]
        }
        i = column["snapshots"]
        printf "  %-16s one per match by design: %d decorated for %d matches\n", name[i], last[i], last[2]
        i = column["log_kb"]
        printf "  %-16s this run'"'"'s own log: %.2f kB a match (older logs are trimmed at start-up)\n",
            name[i], (last[2] > first[2] ? (last[i] - first[i]) / (last[2] - first[2]) : 0)
        if (end[1] == "end") {
            print "start (before the first window) to end (after the last one closed):"
            for (i = 4; i <= length(name); i++)
                printf "  %-16s %8d -> %-8d %+7d\n", name[i], start[i], end[i], end[i] - start[i]
        }
        print grew ? "verdict: growing:" grew : "verdict: nothing grows but the snapshots and the log"
    }' "$csv"
echo "CSV: $csv"
