// launcher_sim: plays the launcher's side of the launcher pipe against the helper it starts.

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>

#include "launcher_session.h"
#include "scenario_player.h"

namespace {

using namespace launcher_sim;

// Both time-outs are held as plain ms counts for the parser. run copies connect_timeout_ms into
// session.connect_timeout, and passes exit_timeout_ms to finish.
struct Options {
    Session_options session;
    std::string script;
    std::vector<std::string> steps;
    long connect_timeout_ms = 10000;
    long exit_timeout_ms = 10000;
};

// Script steps come first, then the argument steps in their order. Blank or '#' arguments give
// nothing and are skipped. A step that cannot be read throws std::invalid_argument, which main
// reports with status 2; for arguments the error carries no line number.
std::vector<Step> load_steps(const Options& options) {
    std::vector<Step> steps;
    if (!options.script.empty()) {
        std::ifstream script(options.script);
        if (!script)
            throw std::invalid_argument("cannot read " + options.script);
        steps = parse_script(script);
    }
    for (const auto& argument : options.steps) {
        if (auto step = parse_step(argument))
            steps.push_back(std::move(*step));
    }
    return steps;
}

int run(Options& options) {
    // The steps are parsed before the session exists, so a bad script fails before any helper is
    // started.
    const std::vector<Step> steps = load_steps(options);
    options.session.connect_timeout = std::chrono::milliseconds(options.connect_timeout_ms);
    options.session.log = &std::cout;
    Launcher_session session(options.session);
    const bool played = play_scenario(session, steps);
    const auto status = session.finish(std::chrono::milliseconds(options.exit_timeout_ms));
    // Returns 0 only when every wait was met and the helper exited with status 0. A killed helper
    // yields nothing, which never equals 0. When an exit step ends the process, this line is never
    // reached.
    return played && status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Plays the launcher's end of the launcher pipe against the helper it starts."};
    Options options;
    app.add_option("--helper", options.session.helper, "the helper's executable")->required();
    app.add_option("--lumora-id", options.session.account.lumora_id, "value of -w");
    app.add_option("--login-type", options.session.account.login_type, "value of -s");
    app.add_option("--account", options.session.account.account_id, "value of -u");
    app.add_option("--zone", options.session.account.zone_id, "value of -z");
    app.add_option("--script", options.script, "scenario file, one step per line");
    app.add_flag("--hold-pipe", options.session.hold_pipe,
                 "keep the pipe open in a separate process, so that killing the launcher "
                 "leaves only the helper's parent watch to notice");
    app.add_option("--connect-timeout", options.connect_timeout_ms,
                   "ms to wait for the helper's connection");
    app.add_option("--exit-timeout", options.exit_timeout_ms,
                   "ms to wait for the helper's end after the last step");
    app.add_option("steps", options.steps, "steps played after the script's, one per argument");
    // On --help or an option it cannot parse, CLI11_PARSE returns from main with CLI11's own exit
    // code.
    CLI11_PARSE(app, argc, argv);
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << "launcher_sim: " << error.what() << std::endl;
        return 2;
    }
}
