# shellcheck shell=bash
# Sourced by the benchmark scripts that measure the helper's memory with its descendants
# (WebKit's network process, a web process per statistics window and one waiting for the next).
#
# Memory is PSS, so a shared library's pages count in part for every process mapping them: once
# WebKit's processes have ended, the WebKit code the helper itself has run counts for it alone,
# and the figure depends on what else on the machine maps the same libraries. The anonymous part
# (heaps) shows what the windows really keep.

descendants() {
    local child
    for child in $(pgrep -P "$1"); do
        echo "$child"
        descendants "$child"
    done
}

# The process and each descendant as name, PSS and its anonymous part in kB. The rest of PSS is
# mapped files, mostly the shared libraries' code, whose share moves between the processes as
# they come and go.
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
    process_pss "$1" | awk '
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
    process_pss "$1" | awk '{ total += $2; anon += $3 } END { print total + 0, anon + 0 }'
}

webkit_processes() { process_pss "$1" | grep -c '^WebKit' || true; }

# The helper's own anonymous memory in kB (RssAnon: its heaps, without its descendants).
helper_anon_kb() { awk '/^RssAnon:/ { print $2 }' "/proc/$1/status"; }

# The ids of the web processes below the process.
web_process_pids() {
    local pid
    for pid in $(descendants "$1"); do
        [[ $(cat "/proc/$pid/comm" 2>/dev/null) == WebKitWebProces ]] && echo "$pid"
    done
    return 0
}

# True once none of the processes is left.
processes_ended() {
    local pid
    for pid in "$@"; do
        [[ -d /proc/$pid ]] && return 1
    done
    return 0
}
