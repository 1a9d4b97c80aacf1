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
};

void add_options(CLI::App& app, Command_line& line) {
    app.add_option("--port", line.port, "port on 127.0.0.1; 0 takes a free one");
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
    app.add_option("--eog-base", line.eog_base, "settings.eog_stat.base of the settings answer");
    app.add_option("--eog-user", line.eog_user, "settings.eog_stat.user of the settings answer");
    app.add_option("--result-error-code", line.result_error_code, "result.error_code");
    app.add_option("--error-code", line.error_code, "top-level error_code");
    app.add_option("--error-message", line.error_message, "top-level error_message");
    app.add_option("--setting-status", line.setting_status, "HTTP status of the settings answer");
    app.add_option("--setting-delay-ms", line.setting_delay_ms, "delay of the settings answer");
    app.add_option("--setting-body", line.setting_body, "raw body of the settings answer");
}

// The configuration file first, then the command line's values over it.
Sim_config config_of(const Command_line& line) {
    Sim_config config = line.config_file.empty() ? Sim_config{} : load_sim_config(line.config_file);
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
    text << in.rdbuf();
    return text.str();
}

std::optional<Tls_identity> tls_of(const Command_line& line) {
    if (line.plain_http) {
        return std::nullopt;
    }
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

    const Sim_routes routes(config_of(line));
    std::unique_ptr<Request_recorder> recorder;
    if (!line.record_file.empty()) {
        recorder = std::make_unique<Request_recorder>(line.record_file);
    }
    Sim_server server(line.port, tls_of(line), [&](const Sim_request& request) {
        if (recorder) {
            recorder->record(request);
        }
        return routes.answer(request);
    });
    std::cout << server.port() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Simulator of the launcher's web service"};
    Command_line line;
    add_options(app, line);
    CLI11_PARSE(app, argc, argv);
    try {
        return run(line);
    } catch (const std::exception& error) {
        std::cerr << "web_service_sim: " << error.what() << '\n';
        return 1;
    }
}
