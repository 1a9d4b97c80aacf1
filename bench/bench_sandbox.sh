# Sourced by the benchmark scripts that run the helper: a work folder of the run's own ($work)
# holding the helper's runtime, data and state folders, and the background processes whose ids
# the script adds to `pids`, all stopped and removed when the script ends.

work=$(mktemp -d /tmp/velk-bench-XXXXXX)
pids=()
bench_cleanup() {
    local pid
    # Each may have ended already, or end on the signal: neither fails the script.
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap bench_cleanup EXIT

export VELK_RUNTIME_DIR=$work/runtime APPDATA=$work/appdata XDG_STATE_HOME=$work/state
mkdir -p "$VELK_RUNTIME_DIR" "$APPDATA" "$XDG_STATE_HOME"
chmod 700 "$VELK_RUNTIME_DIR"
