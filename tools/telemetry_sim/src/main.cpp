// The telemetry service on loopback, for tests and the demo: the HTTP endpoint that takes
// "nqos" reports and, with --udp-port, the UDP daemon. Prints the HTTP port on the first line
// of standard output once it listens (and the UDP port on the second), runs until SIGINT,
// SIGTERM or SIGHUP, and then prints a summary of the reports it got.

#include <signal.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "http_endpoint.h"
#include "report_log.h"
#include "udp_daemon.h"
#include "udp_recorder.h"

namespace {

using namespace telemetry_sim;

// delay_ms and drip_ms are parsed as plain integers and turned into the durations in http only in
// run. An empty udp_port means no UDP daemon.
struct Command_line {
    Http_options http;
    int delay_ms = 0;
    int drip_ms = 0;
    std::string record_file;
    std::optional<std::uint16_t> udp_port;
    Udp_daemon::Mode udp_mode = Udp_daemon::Mode::answer;
};

// Options write straight into line. Each CheckedTransformer maps the listed names to enum values
// and rejects any other name; fail-status must lie in 100 to 599.
void add_options(CLI::App& app, Command_line& line) {
    app.add_option("--port", line.http.port, "HTTP port on 127.0.0.1; 0 takes a free one");
    app.add_option("--record", line.record_file, "append every report to this file as JSON");
    app.add_option("--mode", line.http.mode, "answer, silent (never answers) or fail (500)")
        ->transform(
            CLI::CheckedTransformer(std::map<std::string, Http_mode>{{"answer", Http_mode::answer},
                                                                     {"silent", Http_mode::silent},
                                                                     {"fail", Http_mode::fail}}));
    app.add_option("--delay-ms", line.delay_ms, "delay of every HTTP answer");
    app.add_option("--fail-status", line.http.fail_status, "the status of a failing answer")
        ->check(CLI::Range(100, 599));
    app.add_option("--answer-bytes", line.http.answer_bytes, "the size of a 200 answer's body");
    app.add_option("--drip-ms", line.drip_ms, "time over which an answer's body is sent");
    app.add_option("--udp-port", line.udp_port, "also run the UDP daemon; 0 takes a free port");
    app.add_option("--udp-mode", line.udp_mode, "answer, silent, wrong-seq or garbage")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, Udp_daemon::Mode>{{"answer", Udp_daemon::Mode::answer},
                                                    {"silent", Udp_daemon::Mode::silent},
                                                    {"wrong-seq", Udp_daemon::Mode::wrong_seq},
                                                    {"garbage", Udp_daemon::Mode::garbage}}));
}

sigset_t termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&signals, signal_number);
    }
    return signals;
}

// Requires line.udp_port to hold a value. It throws when the port cannot be bound, and sets the
// mode only after the daemon is built.
std::unique_ptr<Udp_daemon> start_udp_daemon(const Command_line& line) {
    Udp_daemon::Options options;
    options.port = *line.udp_port;
    auto daemon = std::make_unique<Udp_daemon>(options);
    if (!daemon->valid()) {
        throw std::runtime_error("the UDP daemon cannot bind its port");
    }
    daemon->set_mode(line.udp_mode);
    return daemon;
}

int run(Command_line line) {
    // Blocked before any thread starts, so that only sigwait below takes them.
    const sigset_t signals = termination_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // An empty --record means reports are kept in memory only.
    Report_log log(line.record_file.empty()
                       ? std::nullopt
                       : std::optional<std::filesystem::path>(line.record_file));
    line.http.delay = std::chrono::milliseconds(line.delay_ms);
    line.http.drip = std::chrono::milliseconds(line.drip_ms);
    Http_endpoint endpoint(line.http, log);
    // std::endl flushes, so a parent reading standard output gets the HTTP port as soon as the
    // server listens, and the UDP port only after it.
    std::cout << endpoint.port() << std::endl;

    std::unique_ptr<Udp_daemon> daemon;
    std::unique_ptr<Udp_recorder> recorder;
    if (line.udp_port) {
        daemon = start_udp_daemon(line);
        // The recorder takes the daemon by reference, so it is created after the daemon exists.
        recorder = std::make_unique<Udp_recorder>(*daemon, log);
        std::cout << daemon->port() << std::endl;
    }

    int received = 0;
    // Blocks until one of the three signals comes; the signal number is not used.
    sigwait(&signals, &received);
    // The recorder is destroyed before the summary is printed; the daemon, endpoint and log remain
    // until run returns.
    recorder.reset();
    std::cout << log.summary() << std::flush;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Simulator of the telemetry service"};
    Command_line line;
    add_options(app, line);
    // On a parse error or --help, this returns from main without calling run.
    CLI11_PARSE(app, argc, argv);
    // An exception from the record file, the endpoint or the daemon is printed and becomes exit
    // status 1.
    try {
        return run(line);
    } catch (const std::exception& error) {
        std::cerr << "telemetry_sim: " << error.what() << '\n';
        return 1;
    }
}
