// The launcher's web service on loopback, for tests and the demo: prints its port on the
// first line of standard output once it listens, and runs until SIGINT, SIGTERM or SIGHUP.

#include <signal.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "request_recorder.h"
#include "sim_config.h"
#include "sim_routes.h"
#include "sim_server.h"

namespace {

using namespace web_service_sim;

// Holds what the command line gave; an empty optional means not given, so config_of keeps the
// configuration file's value for it.
struct Command_line {
    std::uint16_t port = 0;
    bool plain_http = false;
    std::string certificate_file;
    std::string key_file;
    std::string record_file;
    std::string config_file;
    std::optional<int> eog_base;
    std::optional<int> eog_user;
    std::optional<int> result_error_code;
    std::optional<int> error_code;
    std::optional<std::string> error_message;
    std::optional<int> setting_status;
    std::optional<int> setting_delay_ms;
    std::optional<std::string> setting_body;
    std::string upload_dir;
    std::optional<int> upload_status;
    std::optional<int> upload_error_code;
    // A flag can only add: override_upload ORs it with the file's omit_url, so the command line
    // cannot turn it off.
    bool upload_omit_url = false;
    std::optional<int> upload_fail_first;
    std::optional<int> upload_delay_ms;
    std::optional<std::string> upload_body;
    std::optional<int> snapshot_status;
    std::optional<int> snapshot_error_code;
    std::optional<int> snapshot_fail_first;
    std::optional<std::string> snapshot_body;
    std::string md5_check_list;
    std::string pages_dir;
};

void add_snapshot_options(CLI::App& app, Command_line& line) {
    // CLI::ExistingDirectory and CLI::ExistingFile check at parse time, so a missing path stops
    // the program before the server starts.
    app.add_option("--upload-dir", line.upload_dir, "store uploaded pictures in this folder")
        ->check(CLI::ExistingDirectory);
    app.add_option("--upload-status", line.upload_status, "HTTP status of the upload answer");
    app.add_option("--upload-error-code", line.upload_error_code, "Result.error_code of uploads");
    app.add_flag("--upload-omit-url", line.upload_omit_url, "leave url out of the upload answer");
    app.add_option("--upload-fail-first", line.upload_fail_first,
                   "answer the first N uploads with HTTP 500");
    app.add_option("--upload-delay-ms", line.upload_delay_ms, "delay of the upload answer");
    app.add_option("--upload-body", line.upload_body, "raw body of the upload answer");
    app.add_option("--snapshot-status", line.snapshot_status,
                   "HTTP status of the SaveBattleSnapshot answer");
    app.add_option("--snapshot-error-code", line.snapshot_error_code,
                   "result.error_code of the SaveBattleSnapshot answer");
    app.add_option("--snapshot-fail-first", line.snapshot_fail_first,
                   "answer the first N SaveBattleSnapshot requests with HTTP 500");
    app.add_option("--snapshot-body", line.snapshot_body,
                   "raw body of the SaveBattleSnapshot answer");
    app.add_option("--md5-check-list", line.md5_check_list, "file served as md5_check.json")
        ->check(CLI::ExistingFile);
}

void add_options(CLI::App& app, Command_line& line) {
    app.add_option("--port", line.port, "port on 127.0.0.1; 0 takes a free one");
    // --cert and --key exclude this flag, so giving either with it is a parse error; giving none
    // of the three fails later in tls_of.
    auto* plain = app.add_flag("--plain-http", line.plain_http, "speak plain HTTP, no TLS");
    app.add_option("--cert", line.certificate_file, "server certificate (PEM)")
        ->excludes(plain)
        ->check(CLI::ExistingFile);
    app.add_option("--key", line.key_file, "server private key (PEM)")
        ->excludes(plain)
        ->check(CLI::ExistingFile);
    app.add_option("--record", line.record_file, "append every request to this file as JSON");
    app.add_option("--config", line.config_file, "JSON configuration file")
        ->check(CLI::ExistingFile);
    // These set only the base and user entries of eog_stat.
    app.add_option("--eog-base", line.eog_base, "settings.eog_stat.base of the settings answer");
    app.add_option("--eog-user", line.eog_user, "settings.eog_stat.user of the settings answer");
    app.add_option("--result-error-code", line.result_error_code, "result.error_code");
    app.add_option("--error-code", line.error_code, "top-level error_code");
    app.add_option("--error-message", line.error_message, "top-level error_message");
    app.add_option("--setting-status", line.setting_status, "HTTP status of the settings answer");
    app.add_option("--setting-delay-ms", line.setting_delay_ms, "delay of the settings answer");
    app.add_option("--setting-body", line.setting_body, "raw body of the settings answer");
    app.add_option("--pages", line.pages_dir, "folder served under /pages/")
        ->check(CLI::ExistingDirectory);
    add_snapshot_options(app, line);
}

// value_or keeps the configured value for each option not given.
void override_upload(const Command_line& line, Upload_answer& answer) {
    answer.http_status = line.upload_status.value_or(answer.http_status);
    answer.error_code = line.upload_error_code.value_or(answer.error_code);
    answer.omit_url = answer.omit_url || line.upload_omit_url;
    answer.fail_first = line.upload_fail_first.value_or(answer.fail_first);
    if (line.upload_delay_ms) {
        answer.delay = std::chrono::milliseconds(*line.upload_delay_ms);
    }
    if (line.upload_body) {
        answer.body = line.upload_body;
    }
}

void override_snapshot_record(const Command_line& line, Snapshot_record_answer& answer) {
    answer.http_status = line.snapshot_status.value_or(answer.http_status);
    answer.error_code = line.snapshot_error_code.value_or(answer.error_code);
    answer.fail_first = line.snapshot_fail_first.value_or(answer.fail_first);
    if (line.snapshot_body) {
        answer.body = line.snapshot_body;
    }
}

// The configuration file first, then the command line's values over it.
Sim_config config_of(const Command_line& line) {
    // Without --config the defaults of Sim_config are the base.
    Sim_config config = line.config_file.empty() ? Sim_config{} : load_sim_config(line.config_file);
    override_upload(line, config.upload);
    override_snapshot_record(line, config.snapshot_record);
    // Unlike the other fields these two always come from the command line, so leaving them out
    // clears whatever the configuration file set.
    config.upload_dir = line.upload_dir;
    config.md5_check_list = line.md5_check_list;
    // The pages folder, by contrast, keeps the file's value when --pages is not given.
    if (!line.pages_dir.empty()) {
        config.pages_dir = line.pages_dir;
    }
    User_setting_answer& answer = config.user_setting;
    if (line.eog_base) {
        answer.eog_stat["base"] = *line.eog_base;
    }
    if (line.eog_user) {
        answer.eog_stat["user"] = *line.eog_user;
    }
    answer.result_error_code = line.result_error_code.value_or(answer.result_error_code);
    answer.http_status = line.setting_status.value_or(answer.http_status);
    if (line.setting_delay_ms) {
        answer.delay = std::chrono::milliseconds(*line.setting_delay_ms);
    }
    if (line.error_code) {
        // Assigns the optional itself, so the answer only gains a top-level error_code when one
        // was given here or in the file.
        answer.error_code = line.error_code;
    }
    if (line.error_message) {
        answer.error_message = line.error_message;
    }
    if (line.setting_body) {
        answer.body = line.setting_body;
    }
    return config;
}

std::string read_text(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // No open check here: a file that cannot be read yields an empty string.
    text << in.rdbuf();
    return text.str();
}

std::optional<Tls_identity> tls_of(const Command_line& line) {
    if (line.plain_http) {
        return std::nullopt;
    }
    // Also reached when only one of --cert and --key is given.
    if (line.certificate_file.empty() || line.key_file.empty()) {
        throw std::runtime_error("HTTPS needs --cert and --key (or give --plain-http)");
    }
    return Tls_identity{read_text(line.certificate_file), read_text(line.key_file)};
}

sigset_t termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&signals, signal_number);
    }
    return signals;
}

int run(const Command_line& line) {
    // Blocked before any thread starts, so that only sigwait below takes them.
    const sigset_t signals = termination_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // routes and recorder are declared before server, so they are destroyed after it and the
    // handler's references stay valid until the daemon stops in the server's destructor.
    Sim_routes routes(config_of(line));
    std::unique_ptr<Request_recorder> recorder;
    if (!line.record_file.empty()) {
        recorder = std::make_unique<Request_recorder>(line.record_file);
    }
    // This lambda runs on every connection's thread, possibly several at once, and records each
    // request before routing it.
    Sim_server server(line.port, tls_of(line), [&](const Sim_request& request) {
        if (recorder) {
            recorder->record(request);
        }
        return routes.answer(request);
    });
    // std::endl flushes, so a test reading the first line gets the port as soon as the server
    // listens.
    std::cout << server.port() << std::endl;

    int received = 0;
    // Returns on any of the three signals, which one is ignored; leaving run destroys the server,
    // which wakes sleeping answers and stops the daemon.
    sigwait(&signals, &received);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Simulator of the launcher's web service"};
    Command_line line;
    add_options(app, line);
    // CLI11_PARSE returns from main on bad options or --help, with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);
    try {
        return run(line);
    } catch (const std::exception& error) {
        std::cerr << "web_service_sim: " << error.what() << '\n';
        return 1;
    }
}
