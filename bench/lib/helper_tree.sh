# shellcheck shell=bash
# Sourced by the benchmark scripts that run the staged helper against the simulators: a copy of
# the staged tree in the run's work folder, its log enciphered for a key of the run, and the
# web service and page server on loopback. Needs bench_sandbox.sh ($work, pids), wait.sh,
# $root and $build.

# Sets helper_dir; the run's private key is $work/support.pem.
copy_staged_tree() {
    cp -r "$build/stage" "$work/stage"
    helper_dir=$work/stage/apps/velk_helper
    # Benchmarks that run the staged helper in place leave their logs there; only this run's count.
    rm -rf "$helper_dir/log"
    "$build/tools/log_reader/log_reader" keygen --out "$work/support.pem" >"$work/support.pub"
    printf '[log]\npeer_key0=%s\n' "$(cat "$work/support.pub")" >"$helper_dir/brask.cfg"
}

# The web service over HTTPS with a throw-away authority, the statistics switch on; sets
# web_port.
start_web_service() {
    "$root/tools/web_service_sim/make_test_ca.sh" "$work/ca" >/dev/null
    "$build/tools/web_service_sim/web_service_sim" --cert "$work/ca/server.pem" \
        --key "$work/ca/server.key" --eog-base 1 --eog-user 1 >"$work/web_port" 2>/dev/null &
    pids+=($!)
    wait_for_file "$work/web_port"
    web_port=$(head -n 1 "$work/web_port")
}

# Plain HTTP serving the statistics page (and what the arguments add), where the UI library
# takes pages from; sets page_port.
start_page_server() {
    "$build/tools/web_service_sim/web_service_sim" --plain-http --pages "$helper_dir/assets/pages" \
        "$@" >"$work/page_port" 2>/dev/null &
    pids+=($!)
    wait_for_file "$work/page_port"
    page_port=$(head -n 1 "$work/page_port")
    printf '\n[ui]\npage_base_url=http://127.0.0.1:%s/\n' "$page_port" >>"$helper_dir/tarnis.ini"
}

# The helper's configuration: the web service, then the sections given as text.
write_helper_ini() {
    cat >"$helper_dir/velk_helper.ini" <<INI
[web]
service_url=https://127.0.0.1:$web_port
site_url=https://site.test/
[tls]
ca_bundle=$work/ca/ca.pem
INI
    if [[ -n ${1:-} ]]; then
        printf '%s\n' "$1" >>"$helper_dir/velk_helper.ini"
    fi
}
