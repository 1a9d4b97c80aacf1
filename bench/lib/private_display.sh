# shellcheck shell=bash
# Sourced by the benchmark scripts that open the statistics window: a display of the run's own
# and the look-up of the window on it. Needs bench_sandbox.sh ($work, pids) and wait.sh.

statistics_window_title=EOG_SUMMARIZE_WINDOW

# An Xvfb of the run's own becomes DISPLAY; it has no GPU for WebKit's compositing.
start_private_display() {
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    pids+=($!)
    wait_for_file "$work/display"
    DISPLAY=:$(head -n 1 "$work/display")
    export DISPLAY
    export WEBKIT_DISABLE_COMPOSITING_MODE=1
}

# WebKit's sandbox cannot start for root.
allow_webkit_as_root() {
    if [[ $(id -u) -eq 0 ]]; then
        export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
    fi
}

visible_window() {
    xdotool search --onlyvisible --name "^$statistics_window_title\$" 2>/dev/null | head -n 1 || true
}
window_shown() { [[ -n $(visible_window) ]]; }
window_gone() { [[ -z $(visible_window) ]]; }
