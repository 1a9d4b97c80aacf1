#pragma once

// The X tools a whole-process test drives a private display with, as a user and a window
// manager would: finding a window by its title, clicking in it, setting root properties.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velk_test {

struct Window_geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class X_tools {
public:
    // Each tool's output goes to a folder of its own below `output_dir`.
    X_tools(std::string display, std::filesystem::path output_dir);

    // The tool's standard output when it ends with status 0 within 20 seconds.
    std::optional<std::string> run(const std::vector<std::string>& argv);

    // The place of the mapped window with that title; nothing while there is none.
    std::optional<Window_geometry> visible_window(const std::string& title);
    // Waits until the window is mapped (its place) or not (an empty place).
    std::optional<Window_geometry> await_window(const std::string& title,
                                                bool visible,
                                                std::chrono::seconds timeout);
    // A left click at (x, y) in the window.
    bool click(const Window_geometry& window, int x, int y);

private:
    std::string display_;
    std::filesystem::path output_dir_;
    int runs_ = 0;
};

}  // namespace velk_test
