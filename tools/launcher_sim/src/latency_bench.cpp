#include "latency_bench.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <stdexcept>

namespace launcher_sim {

using std::chrono::milliseconds;

int run_latency_bench(int argc, char** argv, const Latency_bench& bench) {
    CLI::App app{bench.description};
    Latency_bench_options options;
    options.count = bench.default_count;
    app.add_option("--helper", options.session.helper, "the helper's executable")->required();
    app.add_option("--count", options.count, bench.count_help)->check(CLI::PositiveNumber);
    app.add_option(bench.timeout_flag, options.answer_timeout_ms, bench.timeout_help);
    CLI11_PARSE(app, argc, argv);
    try {
        Launcher_session session(options.session);
        if (!session.wait_for("sys_standby", milliseconds(5000)))
            throw std::runtime_error("no sys_standby from the helper");
        const Latency_results results = bench.measure(session, options);
        session.send_command("sys_zast_exits");
        const auto status = session.finish(milliseconds(10000));
        print_latency_report(bench.labels, options.count, results);
        return results.lost == 0 && status == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << bench.name << ": " << error.what() << std::endl;
        return 2;
    }
}

}  // namespace launcher_sim
