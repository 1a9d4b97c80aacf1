/*
 * Drives xdotool against one X display. Each run is a child process with DISPLAY set and its
 * output kept in a numbered folder. Window lookup parses xdotool's shell-style geometry output,
 * waiting polls that lookup, and clicks convert window-relative points to screen points.
 */
#include "support/x_tools.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "support/child_process.h"

namespace velk_test {

X_tools::X_tools(std::string display, std::filesystem::path output_dir)
    : display_(std::move(display)), output_dir_(std::move(output_dir)) {}

std::optional<std::string> X_tools::run(const std::vector<std::string>& argv) {
    // The pre-increment numbers the output folders 1, 2, 3 and so on, so no two runs share a
    // folder.
    Child_process tool({.argv = argv,
                        .env = {{"DISPLAY", display_}},
                        .working_directory = {},
                        .output_directory = output_dir_ / std::to_string(++runs_)});
    // Any result other than status 0 yields no output at all.
    if (tool.wait_for_exit(std::chrono::seconds(20)) != 0)
        return std::nullopt;
    return tool.standard_output();
}

std::optional<Window_geometry> X_tools::visible_window(const std::string& title) {
    const auto shell = run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", title,
                            "getwindowgeometry", "--shell"});
    if (!shell)
        return std::nullopt;
    std::map<std::string, int> values;
    std::istringstream lines(*shell);
    // Each "KEY=value" line is split at its first '=' and the value is read with atoi, which gives
    // 0 for text that is not a number. If several windows match, later lines overwrite earlier
    // ones.
    for (std::string line; std::getline(lines, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    // Without WIDTH, no window was described. Missing X, Y or HEIGHT entries read as 0 through
    // `operator[]`.
    if (!values.contains("WIDTH"))
        return std::nullopt;
    return Window_geometry{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

std::optional<Window_geometry> X_tools::await_window(const std::string& title,
                                                     bool visible,
                                                     std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto window = visible_window(title);
        // When waiting for the window to disappear, a zero geometry is returned, so success still
        // has a value and only the timeout yields nullopt.
        if (window.has_value() == visible)
            return window ? window : Window_geometry{};
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

bool X_tools::click(const Window_geometry& window, int x, int y) {
    // For example, a window at (100, 50) clicked at (10, 20) moves the pointer to (110, 70).
    return run({"/usr/bin/xdotool", "mousemove", std::to_string(window.x + x),
                std::to_string(window.y + y), "click", "1"})
        .has_value();
}

}  // namespace velk_test
