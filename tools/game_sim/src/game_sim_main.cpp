// The game's end of the game pipe: connects to a running helper and plays the steps given.

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "game_link.h"
#include "game_player.h"
#include "game_steps.h"

namespace {

// Any failed step makes the final status 1, while the later steps still run.
constexpr int exit_failed_step = 1;
// Returned when no helper is listening, or on an error such as an unreadable script or a bad step.
constexpr int exit_no_session = 2;

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::invalid_argument("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Script steps come first, then the steps given as arguments, in their order; an empty script name
// means no file is read.
std::vector<game_sim::Step> steps_of(const std::string& script,
                                     const std::vector<std::string>& arguments) {
    std::vector<game_sim::Step> steps;
    if (!script.empty())
        steps = game_sim::parse_script(read_file(script));
    for (const std::string& argument : arguments)
        steps.push_back(game_sim::parse_step(argument));
    return steps;
}

int play(std::vector<game_sim::Step> steps, long connect_timeout_ms, const std::string& image_dir) {
    // The whole step list has already been parsed by this point, so a bad step is reported without
    // touching the pipe.
    auto connection = game_sim::connect_to_helper(std::chrono::milliseconds(connect_timeout_ms));
    if (!connection) {
        std::cout << "no helper listens on " << game_sim::game_pipe_path().string() << std::endl;
        return exit_no_session;
    }
    std::cout << "connected " << game_sim::game_pipe_path().string() << std::endl;
    game_sim::Game_player player(*connection, std::cout, image_dir);
    int status = 0;
    for (const game_sim::Step& step : steps) {
        const auto outcome = player.play(step);
        // An exit step ends play at once and keeps whatever status earlier steps set.
        if (outcome == game_sim::Game_player::Outcome::exit)
            break;
        if (outcome == game_sim::Game_player::Outcome::failed)
            status = exit_failed_step;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Plays the game's end of the helper's game pipe."};
    std::string script;
    std::vector<std::string> arguments;
    long connect_timeout_ms = 10000;
    std::string image_dir = ".";
    app.add_option("--script", script, "scenario file, one step per line");
    app.add_option("--connect-timeout", connect_timeout_ms, "ms to wait for the helper's pipe");
    app.add_option("--image-dir", image_dir, "folder the screenshots are written to");
    app.add_option("steps", arguments, "further steps, one per argument");
    // Returns from main on a parse error or on --help.
    CLI11_PARSE(app, argc, argv);
    try {
        return play(steps_of(script, arguments), connect_timeout_ms, image_dir);
    } catch (const std::exception& error) {
        std::cerr << "game_sim: " << error.what() << std::endl;
        return exit_no_session;
    }
}
