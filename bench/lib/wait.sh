# shellcheck shell=bash
# Sourced by the benchmark scripts: waiting for what a background process writes or shows.

# Waits up to 10 s for the file to hold something.
wait_for_file() {
    for _ in $(seq 200); do
        [[ -s $1 ]] && return 0
        sleep 0.05
    done
    echo "$(basename "$0"): $1 stayed empty" >&2
    return 1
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
