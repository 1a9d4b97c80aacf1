#pragma once

// A private X server for tests that need a display: Xvfb picks a free display number itself
// and tells it once it accepts connections. The server ends with the object; it keeps its
// state (root window properties a test sets) when its last client leaves.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::testing {

class Xvfb_display {
public:
    Xvfb_display() {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            // Its start-up chatter would drown the test's output.
            if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) {
                ::dup2(quiet, STDERR_FILENO);
            }
            const std::string ready_fd = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", ready_fd.c_str(), "-screen", "0", "1280x800x24",
                     "-noreset", "-nolisten", "tcp", nullptr);
            ::_exit(127);
        }
        ::close(ready[1]);
        if (pid_ > 0) {
            name_ = read_display_number(ready[0]);
        }
        ::close(ready[0]);
    }
    ~Xvfb_display() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb_display(const Xvfb_display&) = delete;
    Xvfb_display& operator=(const Xvfb_display&) = delete;

    // ":<number>", empty when the server did not come up.
    const std::string& name() const { return name_; }

private:
    // The server writes its number and a newline when it is ready; it gets ten seconds.
    static std::string read_display_number(int fd) {
        std::string number;
        for (char c = 0;;) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 10000) != 1 || ::read(fd, &c, 1) != 1) {
                return {};
            }
            if (c == '\n') {
                return number.empty() ? std::string() : ":" + number;
            }
            number.push_back(c);
        }
    }

    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace platform::testing
