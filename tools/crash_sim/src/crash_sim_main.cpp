// The crash-report service on loopback, for tests and the demo: prints its port on the first
// line of standard output once it listens, and runs until SIGINT, SIGTERM or SIGHUP.

#include <signal.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "crash_routes.h"
#include "request_recorder.h"
#include "sim_server.h"

namespace {

struct Command_line {
    std::uint16_t port = 0;
    std::string record_file;
    crash_sim::Crash_routes_options routes;
};

sigset_t termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal_number);
    return signals;
}

int run(const Command_line& line) {
    // Blocked before any thread starts, so that only sigwait below takes them.
    const sigset_t signals = termination_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<web_service_sim::Request_recorder> recorder;
    if (!line.record_file.empty())
        recorder = std::make_unique<web_service_sim::Request_recorder>(line.record_file);
    web_service_sim::Sim_server server(
        line.port, std::nullopt, [&](const web_service_sim::Sim_request& request) {
            if (recorder)
                recorder->record(request);
            return crash_sim::answer_crash_request(request, line.routes);
        });
    std::cout << server.port() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("crash-report service simulator");
    Command_line line;
    app.add_option("--port", line.port, "port on 127.0.0.1; 0 takes a free one");
    app.add_option("--record", line.record_file, "append every request to this file as JSON");
    app.add_flag("--refuse-uploads", line.routes.refuse_uploads,
                 "answer the configuration query with uploads turned off");
    CLI11_PARSE(app, argc, argv);
    try {
        return run(line);
    } catch (const std::exception& error) {
        std::cerr << "crash_sim: " << error.what() << std::endl;
        return 1;
    }
}
