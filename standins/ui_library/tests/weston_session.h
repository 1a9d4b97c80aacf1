#pragma once

// A private Wayland session for tests: Weston's headless backend with XWayland, as a player's
// Wayland desktop offers X11 to programs that ask for it. The compositor gets a runtime folder
// of its own, picks a free X display number itself and says which in its log; XWayland starts
// when the first X client connects. The session ends with the object.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "test_support.h"

namespace ui_test {

class Weston_session {
public:
    static constexpr char socket_name[] = "velk-test-wayland";

    Weston_session() {
        const std::string log = (runtime_dir_.path() / "weston.log").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("XDG_RUNTIME_DIR", runtime_dir_.path().c_str(), 1);
            // Its chatter and that of its clients would drown the test's output.
            if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) {
                ::dup2(quiet, STDOUT_FILENO);
                ::dup2(quiet, STDERR_FILENO);
            }
            const std::string socket = std::string("--socket=") + socket_name;
            const std::string log_option = "--log=" + log;
            // --debug: the scene graph tells where the compositor shows each window.
            ::execlp("weston", "weston", "--debug", "--backend=headless-backend.so", "--xwayland",
                     socket.c_str(), "--width=1280", "--height=800", "--idle-time=0",
                     log_option.c_str(), nullptr);
            ::_exit(127);
        }
        if (pid_ > 0) {
            x_display_ = await_x_display();
        }
    }
    ~Weston_session() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Weston_session(const Weston_session&) = delete;
    Weston_session& operator=(const Weston_session&) = delete;

    // XWayland's display, ":<number>"; empty when the session did not come up.
    const std::string& x_display() const { return x_display_; }
    const std::filesystem::path& runtime_dir() const { return runtime_dir_.path(); }
    // What the compositor logged, to tell why a session did not come up.
    std::string log() const {
        std::ifstream file(runtime_dir_.path() / "weston.log");
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    // Weston logs "xserver listening on display :<number>" once XWayland's sockets are open.
    std::string await_x_display() {
        constexpr char announcement[] = "xserver listening on display ";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = log();
            if (const auto at = text.find(announcement); at != std::string::npos) {
                const std::size_t start = at + sizeof announcement - 1;
                const std::string name = text.substr(start, text.find('\n', start) - start);
                if (std::filesystem::exists(runtime_dir_.path() / socket_name)) {
                    return name;
                }
            }
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;  // it ended: nothing to stop
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    platform::testing::Temp_dir runtime_dir_;
    pid_t pid_ = -1;
    std::string x_display_;
};

}  // namespace ui_test
